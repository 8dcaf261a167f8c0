/*
 * Ties keys and the Ctrl scroll gesture to one web view's zoom level. add_zoom_controls registers
 * a window action with its accelerators for each table row and listens to the view's scroll
 * events. Both paths end in zoom, which reads the view's current level and sets the one
 * change_zoom derives from it. No level is stored here, so keys and wheel carry on from each
 * other.
 */
#include "shell/gtk/zoom_controls.hpp"

#include <cstdlib>
#include <string>

#include "shell/gtk/gobject_ref.hpp"
#include "shell/page_zoom.hpp"

namespace tarvo::shell::gtk {

namespace {

struct ZoomKeys {
  const char* action;  // of the window: "win.<action>"
  ZoomChange change;
  // Ends with a null, which GTK needs to find the end of the list, so at most three accelerators
  // fit.
  const char* accelerators[4];
};

constexpr ZoomKeys kZoomKeys[] = {
    {"zoom-in", ZoomChange::kIn, {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add", nullptr}},
    {"zoom-out", ZoomChange::kOut, {"<Primary>minus", "<Primary>KP_Subtract", nullptr}},
    {"zoom-reset", ZoomChange::kReset, {"<Primary>0", "<Primary>KP_0", nullptr}},
};

void zoom(WebKitWebView* view, ZoomChange change) {
  webkit_web_view_set_zoom_level(view, change_zoom(webkit_web_view_get_zoom_level(view), change));
}

void on_zoom_action(GSimpleAction* action, GVariant*, gpointer view) {
  const std::string name = g_action_get_name(G_ACTION(action));
  for (const auto& keys : kZoomKeys) {
    if (name == keys.action) zoom(WEBKIT_WEB_VIEW(view), keys.change);
  }
}

// Ctrl with the wheel zooms instead of scrolling; without Ctrl, or sideways, the page
// scrolls as ever.
gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
  // The mask drops lock keys: Ctrl with Num Lock on still zooms, while Ctrl+Shift is left to the
  // page.
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_CONTROL_MASK) return FALSE;
  double delta_y = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      delta_y = -1;
      break;
    case GDK_SCROLL_DOWN:
      delta_y = 1;
      break;
    case GDK_SCROLL_SMOOTH:
      delta_y = event->delta_y;
      // The larger movement decides: 0.5 across and 0.3 down scrolls, equal amounts zoom.
      if (event->delta_x != 0 && std::abs(event->delta_x) > std::abs(event->delta_y)) return FALSE;
      break;
    default:
      return FALSE;
  }
  const int steps = static_cast<ScrollZoom*>(data)->add(delta_y);
  for (int i = 0; i < std::abs(steps); ++i) {
    zoom(WEBKIT_WEB_VIEW(widget), steps > 0 ? ZoomChange::kIn : ZoomChange::kOut);
  }
  // Consumed even when steps is 0, or the page would scroll in the middle of a zoom gesture.
  return TRUE;
}

}  // namespace

void add_zoom_controls(GtkApplication* application, GtkApplicationWindow* window,
                       WebKitWebView* view) {
  for (const auto& keys : kZoomKeys) {
    auto action = GRef<GSimpleAction>::adopt(g_simple_action_new(keys.action, nullptr));
    // The action belongs to the window and may outlive the view; connecting this way drops the
    // handler when the view goes.
    g_signal_connect_object(action.get(), "activate", G_CALLBACK(on_zoom_action), view,
                            GConnectFlags{});
    g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action.get()));
    const std::string detailed = std::string("win.") + keys.action;
    gtk_application_set_accels_for_action(application, detailed.c_str(), keys.accelerators);
  }
  // The connection owns the ScrollZoom: every scroll event of this view shares it, and it is
  // deleted when the handler is disconnected.
  g_signal_connect_data(
      view, "scroll-event", G_CALLBACK(on_scroll), new ScrollZoom(),
      [](gpointer data, GClosure*) { delete static_cast<ScrollZoom*>(data); }, GConnectFlags{});
}

}  // namespace tarvo::shell::gtk
