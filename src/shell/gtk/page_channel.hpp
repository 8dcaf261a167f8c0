// Requests from the page of one window to the shell: they come only from the bridge in the
// top frame, are judged against the document that sent them, and are answered in the page.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include <nlohmann/json.hpp>

#include "shell/gtk/launcher_entry.hpp"
#include "shell/gtk/notifier.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

// The script world of the bridge, out of the page's reach.
inline constexpr char kBridgeWorld[] = "tarvo-bridge";

class PageChannel {
 public:
  struct Services {
    const Context& context;
    App& app;  // stopped when handling a request throws
    LauncherEntry& launcher_entry;
    Notifier* notifier;  // null: no notification plug-in
  };

  PageChannel(WebKitWebView* view, WebKitUserContentManager* manager, GtkWindow* window,
              std::string window_label, Services services);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Whether the grant table lets the document last committed in the view use the shell.
  bool page_uses_shell() const;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_button(GtkWidget* view, GdkEventButton* event, gpointer self);
  static gboolean forget_press(gpointer self);

  // The answer to one message, or the error the page's promise rejects with.
  Result<nlohmann::json> answer(std::string_view message);
  Result<nlohmann::json> perform(const std::string& operation, const nlohmann::json& args);
  void toggle_maximize();
  Result<> start_dragging();

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  GtkWindow* window_;
  std::string window_label_;
  Services services_;
  std::string committed_;  // the address of the document last committed in the view
  // The primary-button press on the page while it is held: a window move must start from
  // it (Wayland moves a window only inside the press's own serial).
  GdkEvent* held_press_ = nullptr;
};

}  // namespace tarvo::shell::gtk
