#include "shell/gtk/granted_page_process.hpp"

#include "shell/gtk/gobject_ref.hpp"

namespace tarvo::shell::gtk {

GrantedPageProcess::GrantedPageProcess(WebKitWebView* view, NotificationGrants& grants)
    : view_(view), grants_(grants) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

GrantedPageProcess::~GrantedPageProcess() {
  g_signal_handlers_disconnect_by_data(view_, this);
  if (pending_renewal_ != 0) g_source_remove(pending_renewal_);
}

gboolean GrantedPageProcess::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                              WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GrantedPageProcess*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    self->note(webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    return FALSE;  // the window decides
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  return self->renew_for(WEBKIT_RESPONSE_POLICY_DECISION(decision)) ? TRUE : FALSE;
}

void GrantedPageProcess::note(WebKitNavigationAction* action) {
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string asked = address != nullptr ? address : "";
  if (webkit_navigation_action_is_redirect(action)) {
    redirected_to_ = asked;
  } else if (redirected_to_ == asked) {
    redirected_to_.clear();  // asked for anew
  }
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      history_step_ = asked;
      break;
    default:
      if (history_step_ == asked) history_step_.clear();  // a new entry after all
      break;
  }
}

// Only the answer tells whether a page is about to be shown in the top frame: a navigation
// is asked about for frames and the top frame alike. The window has let it through, and
// the page before it has agreed to leave.
bool GrantedPageProcess::renew_for(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision) ||
      !webkit_response_policy_decision_is_mime_type_supported(decision)) {
    return false;
  }
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* address = webkit_uri_request_get_uri(request);
  const char* method = webkit_uri_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  const CommittingPage page{
      .granted = grants_.allows(address),
      .known_to_process = grants_.known_to_process(address),
      .method = method != nullptr ? method : "GET",
      .status = static_cast<int>(webkit_uri_response_get_status_code(response)),
      .is_attachment =
          disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0,
      .is_history_step = address != nullptr && history_step_ == address,
      .is_redirected = address != nullptr && redirected_to_ == address};
  // The window shows this page: later processes are told whether its origin may post.
  if (is_shown(page)) grants_.judge(address);
  if (!needs_new_process(page)) return false;
  if (!grants_.told_to_new_processes(address) || !renewals_.take(ProcessRenewals::Clock::now())) {
    return false;  // shown here, where it reads "denied"
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  renew_later(address);
  return true;
}

struct GrantedPageProcess::Renewal {
  GrantedPageProcess* self;
  GRef<WebKitWebView> view;
  std::string address;
  unsigned long loads_started;  // as the answer was dropped
};

void GrantedPageProcess::renew_later(std::string address) {
  if (pending_renewal_ != 0) g_source_remove(pending_renewal_);
  pending_renewal_ = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        const auto* renewal = static_cast<Renewal*>(data);
        GrantedPageProcess* self = renewal->self;
        self->pending_renewal_ = 0;
        // The page or the user has gone somewhere else since: that load goes on.
        if (self->loads_started_ != renewal->loads_started) return G_SOURCE_REMOVE;
        self->grants_.process_ended();
        // Ended by the program: the window's recovery from crashes leaves it alone.
        webkit_web_view_terminate_web_process(renewal->view.get());
        auto again =
            GRef<WebKitURIRequest>::adopt(webkit_uri_request_new(renewal->address.c_str()));
        webkit_web_view_load_request(renewal->view.get(), again.get());
        return G_SOURCE_REMOVE;
      },
      new Renewal{this, GRef<WebKitWebView>::retain(view_), std::move(address), loads_started_},
      [](gpointer data) { delete static_cast<Renewal*>(data); });
}

void GrantedPageProcess::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) ++static_cast<GrantedPageProcess*>(data)->loads_started_;
}

void GrantedPageProcess::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer data) {
  static_cast<GrantedPageProcess*>(data)->grants_.process_ended();
}

}  // namespace tarvo::shell::gtk
