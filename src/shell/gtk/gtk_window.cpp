#include "shell/gtk/gtk_window.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "shell/app_local.hpp"
#include "shell/fatal.hpp"
#include "shell/gtk/context_menu.hpp"
#include "shell/gtk/desktop_identity.hpp"
#include "shell/gtk/page_canvas.hpp"
#include "shell/gtk/repaint_after_crash.hpp"
#include "shell/gtk/startup_trace.hpp"
#include "shell/gtk/whole_repaint.hpp"
#include "shell/gtk/zoom_controls.hpp"

namespace tarvo::shell::gtk {

namespace {

GdkRGBA to_gdk(const Color& color) {
  return {color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

// CSS takes a decimal point whatever the user's locale, and to_chars never localises
// (printf's "%f" writes "1,000" under es_ES).
std::string css_number(double value) {
  char digits[32];
  const auto written =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3);
  return std::string(digits, written.ptr);
}

void paint_background(GtkWidget* window, const Color& color) {
  const std::string css = "window { background-color: rgba(" + std::to_string(color.red) + ", " +
                          std::to_string(color.green) + ", " + std::to_string(color.blue) + ", " +
                          css_number(color.alpha / 255.0) + "); }";
  auto provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A dark window takes the theme's dark variant, so that its menu bar reads as light on
// dark rather than as dark text on the window's dark background.
void match_theme_to(const Color& background) {
  const int luma = (299 * background.red + 587 * background.green + 114 * background.blue) / 1000;
  if (luma >= 128) return;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

// world: null for the page's own world.
void add_page_script(WebKitUserContentManager* manager, const std::string& source,
                     const char* world = nullptr, bool all_frames = false) {
  const auto frames =
      all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  const auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world != nullptr
          ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

std::optional<url::Url> request_url(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return url::parse(uri != nullptr ? uri : "");
}

}  // namespace

GtkShellWindow::GtkShellWindow(WindowSpec window_spec, Wiring wiring)
    : spec_(std::move(window_spec)), wiring_(std::move(wiring)) {}

std::unique_ptr<GtkShellWindow> GtkShellWindow::create(WindowSpec window_spec, Wiring wiring) {
  std::unique_ptr<GtkShellWindow> self(
      new GtkShellWindow(std::move(window_spec), std::move(wiring)));
  const WindowSpec& s = self->spec_;

  GtkWidget* window = gtk_application_window_new(self->wiring_.application);
  self->window_ = GRef<GtkWidget>::retain(window);

  auto content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (!s.init_script.empty()) add_page_script(content.get(), s.init_script);
  for (const auto& page_script : self->wiring_.page_scripts) {
    add_page_script(content.get(), std::string(page_script.source),
                    page_script.isolated ? kBridgeWorld : nullptr, page_script.all_frames);
  }
  self->web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                      //
                                                 "web-context", self->wiring_.web_context,  //
                                                 "user-content-manager", content.get(),     //
                                                 nullptr));
  // Script-opened windows must reach the new-window hook, not the engine's popup blocker,
  // which drops those without a user gesture unseen; no window ever opens either way.
  webkit_settings_set_javascript_can_open_windows_automatically(
      webkit_web_view_get_settings(self->web_view_), TRUE);
  fit_context_menu(self->web_view_);
  if (s.background) {
    const GdkRGBA rgba = to_gdk(*s.background);
    webkit_web_view_set_background_color(self->web_view_, &rgba);
    keep_plain_pages_readable(self->web_view_, content.get(), rgba);
  }
  if (s.min_inner_size) {
    // The web view fills the window, so its minimum is the window's minimum inner size.
    gtk_widget_set_size_request(GTK_WIDGET(self->web_view_), s.min_inner_size->width,
                                s.min_inner_size->height);
  }
  self->add_downloads_controls(GTK_WIDGET(self->web_view_));
  repaint_web_view_whole(GTK_WINDOW(window), GTK_WIDGET(self->web_view_));
  add_zoom_controls(self->wiring_.application, GTK_APPLICATION_WINDOW(window), self->web_view_);
  self->channel_ = std::make_unique<PageChannel>(self->web_view_, content.get(), GTK_WINDOW(window),
                                                 s.label, self->wiring_.page_services);
  // Before the first page: the engine asks which origins may post as it starts the
  // page's process.
  self->notification_grants_ = std::make_unique<NotificationGrants>(
      self->wiring_.web_context, self->wiring_.page_services.context, s.label, s.target_origin,
      self->wiring_.page_services.notifier != nullptr);
  self->notifications_ = std::make_unique<WebNotifications>(
      self->web_view_, *self->notification_grants_, self->wiring_.page_services.notifier,
      self->wiring_.page_services.context.product_name(),
      [window = self.get()] { (void)window->show(); });
  self->granted_page_process_ =
      std::make_unique<GrantedPageProcess>(self->web_view_, *self->notification_grants_);
  // Dropped files reach the page through the shell's scripts: without them, drops stay
  // the engine's.
  if (std::ranges::any_of(self->wiring_.page_scripts,
                          [](const PageScript& script) { return script.isolated; })) {
    self->file_drop_ = std::make_unique<FileDrop>(
        self->web_view_, self->wiring_.app,
        [channel = self->channel_.get()] { return channel->page_uses_shell(); });
  }
  self->user_input_ = std::make_unique<UserInput>(GTK_WIDGET(self->web_view_));
  self->link_downloads_ =
      std::make_unique<LinkDownloads>(self->web_view_, content.get(), self->wiring_.app,
                                      s.on_navigation, self->user_input_->activation());

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), self.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
  g_signal_connect(self->web_view_, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  g_signal_connect(self->web_view_, "create", G_CALLBACK(on_create), self.get());
  g_signal_connect(self->web_view_, "close", G_CALLBACK(on_page_close), self.get());
  g_signal_connect(self->web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   self.get());
  g_signal_connect(self->web_view_, "load-failed", G_CALLBACK(on_load_failed), self.get());
  repaint_after_crashes(self->web_view_);
  g_signal_connect(self->web_view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error),
                   self.get());
  g_signal_connect(self->web_view_, "script-dialog", G_CALLBACK(on_script_dialog), self.get());

  trace_startup(window, self->web_view_);
  // The page's process takes longest to start: it starts first, and the window is dressed
  // and shown while it does.
  self->load_own_page(std::string(kAppLocalOrigin) + "/" + s.first_page);

  name_after_application(GTK_WINDOW(window));
  gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
  // The window opens at the inner size, its menu bar included; the minimum below is the
  // page's own, so that the studio's layout always gets at least that much.
  gtk_window_set_default_size(GTK_WINDOW(window), s.inner_size.width, s.inner_size.height);
  // A window that remembers opens as it was left instead, once it has been shown before.
  if (s.remember_state) {
    self->memory_ =
        std::make_unique<WindowMemory>(GTK_WINDOW(window), self->web_view_,
                                       WindowMemory::file_for(self->wiring_.application, s.label),
                                       s.inner_size, s.min_inner_size.value_or(Size{1, 1}));
  }
  if (s.background) {
    match_theme_to(*s.background);
    paint_background(window, *s.background);
  }
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return self;
}

GtkShellWindow::~GtkShellWindow() {
  if (recovery_source_ != 0) g_source_remove(recovery_source_);
  download_indicator_.reset();
  file_drop_.reset();
  notifications_.reset();
  granted_page_process_.reset();
  notification_grants_.reset();
  channel_.reset();
  link_downloads_.reset();
  user_input_.reset();
  forget_memory();
  if (pending_leave_question_ != nullptr) webkit_script_dialog_unref(pending_leave_question_);
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(web_view_, this);
  gtk_widget_destroy(window_.get());
}

namespace {

constexpr const char* kShowDownloadsAccelerators[] = {"<Primary><Shift>y", nullptr};

struct ShowDownloads {
  DownloadsPanel* panel;
  GtkWindow* window;
};

void on_show_downloads(GSimpleAction*, GVariant*, gpointer data) {
  const auto* show = static_cast<ShowDownloads*>(data);
  show->panel->present(show->window);
}

}  // namespace

void GtkShellWindow::add_downloads_controls(GtkWidget* page) {
  GtkWidget* window = window_.get();
  DownloadsPanel* panel = wiring_.downloads_panel;
  if (panel == nullptr) return gtk_container_add(GTK_CONTAINER(window), page);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), page);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  download_indicator_ = std::make_unique<DownloadIndicator>(GTK_OVERLAY(overlay), *panel);
  // A shortcut of the window's, not a menu entry: the menus stay as they are.
  auto action = GRef<GSimpleAction>::adopt(g_simple_action_new("show-downloads", nullptr));
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(on_show_downloads),
      new ShowDownloads{panel, GTK_WINDOW(window)},
      [](gpointer data, GClosure*) { delete static_cast<ShowDownloads*>(data); }, GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action.get()));
  gtk_application_set_accels_for_action(wiring_.application, "win.show-downloads",
                                        kShowDownloadsAccelerators);
}

Result<> GtkShellWindow::hide() {
  if (memory_) memory_->save();  // its size and place can be read only while it is shown
  gtk_widget_hide(window_.get());
  return {};
}

Result<> GtkShellWindow::show() {
  gtk_widget_show(window_.get());
  gtk_window_present(GTK_WINDOW(window_.get()));
  return {};
}

Result<> GtkShellWindow::focus() {
  GdkWindow* surface = gtk_widget_get_window(window_.get());
  const bool minimised =
      surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (!is_visible() || minimised) return fail("the window is hidden or minimised");
  gtk_window_present(GTK_WINDOW(window_.get()));
  return {};
}

Result<> GtkShellWindow::eval(std::string_view script) {
  webkit_web_view_evaluate_javascript(web_view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

// The last chance to keep the window's state: at quit, or when the window goes for good.
void GtkShellWindow::forget_memory() {
  if (memory_) memory_->save();
  memory_.reset();
}

bool GtkShellWindow::is_visible() const { return gtk_widget_get_visible(window_.get()); }

void GtkShellWindow::perform(StandardItem item) {
  GtkWindow* window = GTK_WINDOW(window_.get());
  const auto edit = [this](const char* command) {
    webkit_web_view_execute_editing_command(web_view_, command);
  };
  GdkWindow* surface = gtk_widget_get_window(window_.get());
  const GdkWindowState state =
      surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState{};
  switch (item) {
    case StandardItem::kUndo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case StandardItem::kRedo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case StandardItem::kCut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case StandardItem::kCopy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case StandardItem::kPaste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case StandardItem::kSelectAll:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case StandardItem::kFullscreen:
      if (state & GDK_WINDOW_STATE_FULLSCREEN) return gtk_window_unfullscreen(window);
      return gtk_window_fullscreen(window);
    case StandardItem::kMinimize:
      return gtk_window_iconify(window);
    case StandardItem::kMaximize:
      if (gtk_window_is_maximized(window)) return gtk_window_unmaximize(window);
      return gtk_window_maximize(window);
    case StandardItem::kCloseWindow:
      // The same request as the window's close button: the window-event hooks decide.
      return gtk_window_close(window);
    default:
      return;  // not a window's business
  }
}

void GtkShellWindow::ask_page_to_close() {
  page_close_asked_ = true;
  webkit_web_view_try_close(web_view_);
}

void GtkShellWindow::hide_as_closed() {
  if (!close_requested(WindowEvent::Kind::kCloseRequested)) (void)hide();
}

// A crashed or killed web process leaves a blank view: the window reloads the page by
// itself. Reloading keeps the page's own history entry, where loading any page, the page's
// own address included, would add a second one. A page that keeps dying spends the budget:
// the window then rests on a notice that says so, and asks the studio nothing until the
// user presses its retry button.
void GtkShellWindow::on_web_process_terminated(WebKitWebView*,
                                               WebKitWebProcessTerminationReason reason,
                                               gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // the program's own doing
  // The page comes back once the engine has finished with the dead process, not from
  // inside its signal.
  if (self->recovery_source_ != 0) return;
  self->recovery_source_ = g_idle_add(recover_from_crash, self);
}

gboolean GtkShellWindow::recover_from_crash(gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->recovery_source_ = 0;
  WebKitWebView* view = self->web_view_;
  guard_hook(self->wiring_.app, "window-event", [&] {
    const bool at_once = self->crashes_.reload_at_once(CrashBudget::Clock::now());
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
    if (at_once && webkit_back_forward_list_get_current_item(history) != nullptr) {
      webkit_web_view_reload(view);
      return;
    }
    // Dead before its first page was shown, or dying again and again.
    const char* shown = webkit_web_view_get_uri(view);
    self->show_recovery(shown != nullptr ? shown : "",
                        at_once ? RecoveryStart::kProbe : RecoveryStart::kCrashed);
  });
  return G_SOURCE_REMOVE;
}

// A page of the window that cannot be reached shows the shell's offline notice instead of
// the engine's error page, and comes back once the studio answers. Cancelled loads, refused
// navigations and downloads are no such failure; the shell's own pages never get here.
gboolean GtkShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                        gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  const bool not_a_failure =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR ||
      error->domain == WEBKIT_PLUGIN_ERROR;
  if (not_a_failure) return FALSE;
  return guard_hook(self->wiring_.app, "navigation", FALSE, [&]() -> gboolean {
    const std::string failed = uri != nullptr ? uri : "";
    if (is_shells_own(failed)) return FALSE;
    self->show_recovery(failed, RecoveryStart::kOffline);
    return TRUE;
  });
}

// A certificate the system does not trust is never accepted, whatever the page: the
// window says the connection is not secure and retries, so a captive portal or a wrong
// clock recovers once put right.
gboolean GtkShellWindow::on_tls_error(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                      GTlsCertificateFlags, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  return guard_hook(self->wiring_.app, "navigation", FALSE, [&] {
    self->show_recovery(uri != nullptr ? uri : "", RecoveryStart::kInsecure);
    return TRUE;
  });
}

void GtkShellWindow::show_recovery(const std::string& failed_uri, RecoveryStart start) {
  load_own_page(recovery_page(spec_.first_page, failed_uri, start));
}

void GtkShellWindow::load_own_page(const std::string& address) {
  own_page_requested_ = address;
  webkit_web_view_load_uri(web_view_, address.c_str());
}

bool GtkShellWindow::may_show_own_page(const url::Url& url, WebKitNavigationAction* action) {
  if (url.scheme() != kAppLocalScheme) return true;
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      // Only the shell ever puts its own pages where these lead.
      return true;
    default:
      break;
  }
  const char* asked = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (own_page_requested_.empty() || asked == nullptr || own_page_requested_ != asked) {
    return false;
  }
  own_page_requested_.clear();
  return true;
}

void GtkShellWindow::on_page_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // A page's own window.close() ends nothing; only an asked page's answer counts.
  if (!std::exchange(self->page_close_asked_, false)) return;
  guard_hook(self->wiring_.app, "window-event",
             [self] { self->wiring_.on_page_closed(self->label()); });
}

gboolean GtkShellWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                          gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  const bool quitting =
      self->page_close_asked_ && self->pending_leave_question_ == nullptr &&
      webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  if (!quitting) return FALSE;  // the engine asks in the page, as for any navigation
  // After a throw the engine asks instead.
  return guard_hook(self->wiring_.app, "window-event", FALSE, [&] {
    self->ask_whether_to_quit(dialog);
    return TRUE;
  });
}

// Asked in a dialog of our own, so that the answer is known: staying cancels the quit.
void GtkShellWindow::ask_whether_to_quit(WebKitScriptDialog* dialog) {
  (void)show();  // the question needs its window, hidden or not
  const std::string question = "¿Salir de " + spec_.title + "?";
  GtkWidget* box = gtk_message_dialog_new(
      GTK_WINDOW(window_.get()), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(box), "%s",
      "La página tiene trabajo en curso, como una subida, que se perderá si sale ahora.");
  gtk_window_set_title(GTK_WINDOW(box), question.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(box), "Seguir en la página", GTK_RESPONSE_CANCEL, "Salir",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
  pending_leave_question_ = webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(on_quit_answer), this);
  gtk_widget_show_all(box);
}

void GtkShellWindow::on_quit_answer(GtkDialog* question, int response, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  const bool leave = response == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(GTK_WIDGET(question));
  WebKitScriptDialog* dialog = std::exchange(self->pending_leave_question_, nullptr);
  if (!leave) self->page_close_asked_ = false;
  // Leaving makes the engine close the page, which reports through on_page_close.
  webkit_script_dialog_confirm_set_confirmed(dialog, leave);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  if (leave) return;
  guard_hook(self->wiring_.app, "window-event",
             [self] { self->wiring_.on_page_kept(self->label()); });
}

gboolean GtkShellWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // After a throw the window stays: the loop is stopping anyway.
  return guard_hook(self->wiring_.app, "window-event", TRUE, [self]() -> gboolean {
    return self->close_requested(WindowEvent::Kind::kCloseRequested) ? TRUE : FALSE;
  });
}

// Runs the window-event hooks; true when they kept the window open.
bool GtkShellWindow::close_requested(WindowEvent::Kind kind) {
  WindowEvent event(kind);
  for (const auto& hook : wiring_.event_hooks) hook(*this, event);
  return event.close_prevented();
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  App& app = self->wiring_.app;  // outlives every window
  guard_hook(app, "window-event", [self] {
    (void)self->close_requested(WindowEvent::Kind::kDestroyed);
    g_signal_handlers_disconnect_by_data(self->window_.get(), self);
    g_signal_handlers_disconnect_by_data(self->web_view_, self);
    self->file_drop_.reset();
    self->channel_.reset();
    self->link_downloads_.reset();
    self->user_input_.reset();
    self->forget_memory();
    self->window_.reset();
    // The owner deletes self during this call, so nothing of self may be used in it.
    const auto on_destroyed = self->wiring_.on_destroyed;
    const std::string label = self->spec_.label;
    on_destroyed(label);
  });
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // After a throw nothing goes ahead: the request is refused.
  const Verdict verdict = guard_hook(self->wiring_.app, "navigation", Verdict::kRefuse,
                                     [&] { return self->judge(decision, type); });
  switch (verdict) {
    case Verdict::kNotOurs:
      return FALSE;
    case Verdict::kAllow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case Verdict::kRefuse:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case Verdict::kDownload:
      webkit_policy_decision_download(decision);
      return TRUE;
  }
  return FALSE;
}

GtkShellWindow::Verdict GtkShellWindow::judge(WebKitPolicyDecision* decision,
                                              WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const auto url = request_url(action);
    // The engine parsed this URL itself; when ours disagrees the URL is broken or hostile,
    // and letting it through unasked would step around the hook.
    if (!url) return spec_.on_navigation ? Verdict::kRefuse : Verdict::kNotOurs;
    // A page that went to the shell's own notices could have them send the window on to
    // an address of its choosing: such a navigation goes nowhere.
    if (!may_show_own_page(*url, action)) return Verdict::kRefuse;
    if (!spec_.on_navigation) return Verdict::kNotOurs;
    return spec_.on_navigation(*url, cause_of(action)) ? Verdict::kAllow : Verdict::kRefuse;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    tell_new_window(webkit_navigation_policy_decision_get_navigation_action(navigation));
    return Verdict::kRefuse;  // no window is ever opened
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the engine cannot show (an allowed navigation to a zip, say) is saved instead.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response))
      return Verdict::kDownload;
  }
  return Verdict::kNotOurs;
}

// window.open() comes here directly, without a policy decision.
GtkWidget* GtkShellWindow::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                     gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  guard_hook(self->wiring_.app, "new-window", [&] { self->tell_new_window(action); });
  return nullptr;  // no web view, so no window
}

bool GtkShellWindow::acting_for_user() const {
  return user_input_ && user_input_->activation().active(UserActivation::Clock::now());
}

NavigationCause GtkShellWindow::cause_of(WebKitNavigationAction* action) const {
  const bool gesture = webkit_navigation_action_is_user_gesture(action) && acting_for_user();
  return gesture ? NavigationCause::kUserGesture : NavigationCause::kPage;
}

void GtkShellWindow::tell_new_window(WebKitNavigationAction* action) const {
  const auto url = request_url(action);
  if (url && spec_.on_new_window) spec_.on_new_window(*url, cause_of(action));
}

}  // namespace tarvo::shell::gtk
