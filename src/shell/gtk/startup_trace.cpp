#include "shell/gtk/startup_trace.hpp"

#include <utility>

#include "shell/recovery.hpp"
#include "shell/trace.hpp"

namespace tarvo::shell::gtk {

namespace {

constexpr char kWatchKey[] = "tarvo-startup-trace";

struct Watch {
  bool splash_committed = false;
  bool painted = false;
  bool left_splash = false;
};

gboolean on_mapped(GtkWidget* window, GdkEvent*, gpointer) {
  trace("window mapped");
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_mapped), nullptr);
  return FALSE;
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (watch->splash_committed && !watch->painted) {
    watch->painted = true;
    trace("splash painted");
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // The splash page leaves only once its probe has answered; while a load starts, the view
  // still names the page being left.
  if (event == WEBKIT_LOAD_STARTED && watch->splash_committed &&
      !std::exchange(watch->left_splash, true)) {
    trace("probe answered");
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (is_shells_own(uri != nullptr ? uri : "")) {
    // The splash page again (a retry after a failed load) is not the studio.
    if (!std::exchange(watch->splash_committed, true)) trace("splash committed");
  } else {
    trace("web app committed");
    g_signal_handlers_disconnect_by_data(view, watch);
    g_object_set_data(G_OBJECT(view), kWatchKey, nullptr);  // frees the watch
  }
}

}  // namespace

void trace_startup(GtkWidget* window, WebKitWebView* view) {
  if (!tracing()) return;
  auto* watch = new Watch{};
  // The view owns the watch: it goes with the view, or once the studio has committed.
  g_object_set_data_full(G_OBJECT(view), kWatchKey, watch,
                         [](gpointer data) { delete static_cast<Watch*>(data); });
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), watch);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
}

}  // namespace tarvo::shell::gtk
