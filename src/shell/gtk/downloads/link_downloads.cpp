/*
 * Turns a script message from the bridge into a download, and answers the message when that
 * download ends. A request passes through on_message to start, which checks it in turn against the
 * committed address, the navigation hook and the user's input, and only then asks the view to
 * download. From there the download itself carries what is needed later: the link's name as object
 * data, and the reply in the closure of its "finished" handler. Neither depends on the
 * LinkDownloads object still being there.
 */
#include "shell/gtk/downloads/link_downloads.hpp"

#include "downloads/link_download.hpp"
#include "shell/fatal.hpp"
#include "shell/gtk/downloads/download_tracker.hpp"
#include "shell/gtk/page_channel.hpp"

namespace tarvo::shell::gtk {

namespace {

constexpr char kNameKey[] = "tarvo-link-download-name";

// The bridge's question, answered once the download has ended.
struct Pending {
  // Both members are references of its own, released by forget_pending.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// Answers TRUE for a failed or cancelled download too, since WebKit emits "finished" after
// "failed": the answer means ended, not saved.
void answer_when_ended(WebKitDownload*, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  JSCValue* ended = jsc_value_new_boolean(pending->context, TRUE);
  webkit_script_message_reply_return_value(pending->reply, ended);
  g_object_unref(ended);
}

// Runs when the handler's closure goes, not when "finished" is emitted, so the references are
// released even if the download goes away without that signal.
void forget_pending(gpointer data, GClosure*) {
  auto* pending = static_cast<Pending*>(data);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
}

}  // namespace

// The string belongs to the download and lasts no longer than it does; null for a download that
// start did not make.
const char* link_download_name(WebKitDownload* download) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(download), kNameKey));
}

LinkDownloads::LinkDownloads(WebKitWebView* view, WebKitUserContentManager* manager, App& app,
                             NavigationHook navigation, UserActivation& activation)
    : view_(view),
      manager_(manager),
      app_(app),
      navigation_(std::move(navigation)),
      activation_(activation) {
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager_, kLinkDownloadHandler, kBridgeWorld);
  // The detail after "::" limits the signal to messages sent to this one handler.
  const std::string signal =
      std::string("script-message-with-reply-received::") + kLinkDownloadHandler;
  g_signal_connect(manager_, signal.c_str(), G_CALLBACK(on_message), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

// The handlers hold a plain pointer to this object, so they must be gone before it is. The view
// and the manager must therefore still exist here.
LinkDownloads::~LinkDownloads() {
  g_signal_handlers_disconnect_by_data(manager_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void LinkDownloads::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<LinkDownloads*>(data);
  // While a load is merely under way, the old document is still the one asking.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  guard_hook(self->app_, "download", [&] {
    const char* uri = webkit_web_view_get_uri(view);
    self->committed_ = uri != nullptr ? uri : "";
  });
}

gboolean LinkDownloads::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<LinkDownloads*>(data);
  const bool started = guard_hook(self->app_, "download", false, [&] {
    if (!jsc_value_is_string(message)) return false;
    gchar* text = jsc_value_to_string(message);
    const std::string request = text;
    g_free(text);
    return self->start(request, jsc_value_get_context(message), reply);
  });
  // start returns false only before it has taken the reply for later, so a request is not both
  // refused here and answered at its end.
  if (!started) webkit_script_message_reply_return_error_message(reply, "not allowed");
  return TRUE;
}

bool LinkDownloads::start(const std::string& message, JSCContext* context,
                          WebKitScriptMessageReply* reply) {
  const auto link = parse_link_download(message);
  const auto committed = url::parse(committed_);
  if (!link || !committed || !link_download_allowed(*link, *committed)) return false;
  // The same judgement as the engine's own navigation to the link would meet.
  if (navigation_ && !navigation_(link->url, NavigationCause::kDownload)) return false;
  if (!activation_.take_link(UserActivation::Clock::now())) return false;
  const std::string address = link->url.href();
  WebKitDownload* download = webkit_web_view_download_uri(view_, address.c_str());
  if (download == nullptr) return false;
  mark_asked_by_user(download);
  // The name is copied, since link ends with this call, and is attached before the main loop runs
  // again, in time for handlers called from there.
  g_object_set_data_full(G_OBJECT(download), kNameKey, g_strdup(link->name.c_str()), g_free);
  // The reply and context are only lent for the length of the signal, while the answer may come
  // much later: hence a reference to each.
  auto* pending = new Pending{webkit_script_message_reply_ref(reply),
                              static_cast<JSCContext*>(g_object_ref(context))};
  g_signal_connect_data(download, "finished", G_CALLBACK(answer_when_ended), pending,
                        forget_pending, GConnectFlags{});
  g_object_unref(download);  // the engine keeps it until it ends
  return true;
}

}  // namespace tarvo::shell::gtk
