// A GTK window holding one WebKit web view, created from a WindowSpec.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <span>

#include "shell/gtk/downloads/download_indicator.hpp"
#include "shell/gtk/downloads/downloads_panel.hpp"
#include "shell/gtk/downloads/link_downloads.hpp"
#include "shell/gtk/file_drop.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/granted_page_process.hpp"
#include "shell/gtk/page_channel.hpp"
#include "shell/gtk/user_input.hpp"
#include "shell/gtk/web_notifications.hpp"
#include "shell/gtk/window_memory.hpp"
#include "shell/recovery.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

class GtkShellWindow final : public Window {
 public:
  struct Wiring {
    App& app;  // stopped when a hook throws
    GtkApplication* application;
    WebKitWebContext* web_context;
    std::span<const PageScript> page_scripts;
    // What the page's requests to the shell are answered with.
    PageChannel::Services page_services;
    // Every window event goes through these, in order.
    std::span<const WindowEventHook> event_hooks;
    // Called once GTK has destroyed the window; the owner then drops this object.
    std::function<void(const std::string& label)> on_destroyed;
    // After ask_page_to_close: the page let go, or the user chose to stay with it.
    std::function<void(const std::string& label)> on_page_closed;
    std::function<void(const std::string& label)> on_page_kept;
    // Brought up by Ctrl+Shift+Y and the window's download indicator; none: neither.
    DownloadsPanel* downloads_panel = nullptr;
  };

  static std::unique_ptr<GtkShellWindow> create(WindowSpec window_spec, Wiring wiring);
  ~GtkShellWindow() override;

  const std::string& label() const override { return spec_.label; }
  Result<> hide() override;
  Result<> show() override;
  Result<> focus() override;
  Result<> eval(std::string_view script) override;

  bool is_visible() const;
  GtkWidget* widget() const { return window_.get(); }
  WebKitWebView* web_view() const { return web_view_; }
  const DownloadHook& download_hook() const { return spec_.on_download; }
  const NavigationHook& navigation_hook() const { return spec_.on_navigation; }
  // The user gave the window's page input a moment ago (see UserActivation).
  bool acting_for_user() const;

  // The standard menu items that act on one window: its page's editing commands and the
  // window's size, state and close request.
  void perform(StandardItem item);

  // Runs the page's beforeunload handler. When the page objects, the user is asked whether
  // to quit; the answer comes through on_page_closed or on_page_kept.
  void ask_page_to_close();

  // As the window's close button does, without closing: the window-event hooks decide,
  // and a window they do not keep is hidden.
  void hide_as_closed();

 private:
  GtkShellWindow(WindowSpec window_spec, Wiring wiring);

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);

  static void on_page_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static gboolean recover_from_crash(gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
  static gboolean on_tls_error(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                               gpointer self);
  void show_recovery(const std::string& failed_uri, RecoveryStart start);
  // Loads one of the shell's own pages: the only way one is ever shown.
  void load_own_page(const std::string& address);
  // Whether a navigation may show the shell's own page at url: only the load the shell
  // itself started, or the page already shown reloaded or returned to in its history.
  bool may_show_own_page(const url::Url& url, WebKitNavigationAction* action);
  // The page acts on the user's gesture only when the engine says so and the user really
  // gave the view input a moment ago: scripts the shell runs in the page count as gestures
  // to the engine.
  NavigationCause cause_of(WebKitNavigationAction* action) const;
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  void ask_whether_to_quit(WebKitScriptDialog* dialog);
  static void on_quit_answer(GtkDialog* question, int response, gpointer self);
  bool close_requested(WindowEvent::Kind kind);
  void forget_memory();
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  void tell_new_window(WebKitNavigationAction* action) const;
  // The page under the download indicator, and the shortcut to the downloads panel.
  void add_downloads_controls(GtkWidget* page);

  // What becomes of a policy decision; kNotOurs leaves it to the engine.
  enum class Verdict { kNotOurs, kAllow, kRefuse, kDownload };
  Verdict judge(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  WindowSpec spec_;
  Wiring wiring_;
  GRef<GtkWidget> window_;
  WebKitWebView* web_view_ = nullptr;  // owned by window_
  std::unique_ptr<PageChannel> channel_;
  // The engine's notification permissions belong to the web context that all windows share;
  // the program has one window, whose grants they follow.
  std::unique_ptr<NotificationGrants> notification_grants_;
  std::unique_ptr<WebNotifications> notifications_;
  std::unique_ptr<GrantedPageProcess> granted_page_process_;
  std::unique_ptr<FileDrop> file_drop_;    // judges pages through channel_
  std::string own_page_requested_;         // the shell's own page it is loading, if any
  std::unique_ptr<UserInput> user_input_;  // what the page may do on the user's behalf
  std::unique_ptr<LinkDownloads> link_downloads_;
  std::unique_ptr<WindowMemory> memory_;  // with WindowSpec::remember_state
  std::unique_ptr<DownloadIndicator> download_indicator_;
  CrashBudget crashes_;
  guint recovery_source_ = 0;      // the page's return after a crash, while pending
  bool page_close_asked_ = false;  // by ask_page_to_close, not yet answered
  WebKitScriptDialog* pending_leave_question_ = nullptr;  // while the user is asked
};

}  // namespace tarvo::shell::gtk
