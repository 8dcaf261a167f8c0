#include "shell/gtk/page_canvas.hpp"

#include "shell/gtk/page_channel.hpp"

namespace tarvo::shell::gtk {

namespace {

constexpr const char* kWindowBackgroundKey = "tarvo-window-background";

const GdkRGBA& window_background(WebKitWebView* view) {
  return *static_cast<const GdkRGBA*>(g_object_get_data(G_OBJECT(view), kWindowBackgroundKey));
}

// Each document starts on the window's colour, until it is known to paint nothing.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED)
    webkit_web_view_set_background_color(view, &window_background(view));
}

// Only the shell's own script sends this (the world is out of the page's reach), and at
// worst a page gets a white canvas.
void on_plain_page(WebKitUserContentManager*, JSCValue*, gpointer view) {
  const GdkRGBA white{1.0, 1.0, 1.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &white);
}

}  // namespace

void keep_plain_pages_readable(WebKitWebView* view, WebKitUserContentManager* manager,
                               const GdkRGBA& background) {
  g_object_set_data_full(G_OBJECT(view), kWindowBackgroundKey, gdk_rgba_copy(&background),
                         reinterpret_cast<GDestroyNotify>(gdk_rgba_free));
  webkit_user_content_manager_register_script_message_handler_in_world(manager, "tarvoCanvas",
                                                                       kBridgeWorld);
  g_signal_connect_object(manager, "script-message-received::tarvoCanvas",
                          G_CALLBACK(on_plain_page), view, GConnectFlags{});
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace tarvo::shell::gtk
