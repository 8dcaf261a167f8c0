// A GTK window holding one WebKit web view, created from a WindowSpec.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <span>

#include "shell/gtk/gobject_ref.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

class GtkShellWindow final : public Window {
 public:
  struct Wiring {
    App& app;  // stopped when a hook throws
    GtkApplication* application;
    WebKitWebContext* web_context;
    std::span<const PageScript> page_scripts;
    // Every window event goes through these, in order.
    std::span<const WindowEventHook> event_hooks;
    // Called once GTK has destroyed the window; the owner then drops this object.
    std::function<void(const std::string& label)> on_destroyed;
    // The page let go after ask_page_to_close (or closed itself by script).
    std::function<void(const std::string& label)> on_page_closed;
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

  // The standard menu items that act on one window: its page's editing commands and the
  // window's size, state and close request.
  void perform(StandardItem item);

  // Runs the page's beforeunload handler; the page may have the engine ask the user. The
  // answer comes through on_page_closed, or never when the user stays.
  void ask_page_to_close();

 private:
  GtkShellWindow(WindowSpec window_spec, Wiring wiring);

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);

  static void on_page_close(WebKitWebView*, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  void tell_new_window(WebKitNavigationAction* action) const;

  // What becomes of a policy decision; kNotOurs leaves it to the engine.
  enum class Verdict { kNotOurs, kAllow, kRefuse };
  Verdict judge(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) const;

  WindowSpec spec_;
  Wiring wiring_;
  GRef<GtkWidget> window_;
  WebKitWebView* web_view_ = nullptr;  // owned by window_
};

}  // namespace tarvo::shell::gtk
