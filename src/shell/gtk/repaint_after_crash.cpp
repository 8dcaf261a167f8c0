#include "shell/gtk/repaint_after_crash.hpp"

#include "shell/gtk/page_channel.hpp"

namespace tarvo::shell::gtk {

// The engine sometimes never shows the frames of a page process started after a crash: the
// window stays blank until the view changes size, and a still page, the notice among them,
// paints no later frame. Giving the view a size one pixel short and then its own again
// makes the engine draw the page anew, but only once the new process is far enough along.
// Measured with the notice after three deaths: resized as soon as its load finished, the
// window stayed blank in four runs of ten under load; resized a second later, none of ten;
// resized after the page's second animation frame, none of 32 (16 of them at load 4). So
// the view is resized at the end of the load, as before, and again after two animation
// frames, awaited in the shell's script world; until that second resize has happened the
// next load tries again (a page replaced before it drew). A hidden window draws no frames:
// its page is repainted when it is shown again.
namespace {

constexpr char kPendingKey[] = "tarvo-repaint-pending";
constexpr char kAfterTwoFrames[] =
    "await new Promise(function (drawn) {"
    "  requestAnimationFrame(function () { requestAnimationFrame(drawn); });"
    "});"
    "return true;";

void resize_anew(GtkWidget* view) {
  GtkAllocation size;
  gtk_widget_get_allocation(view, &size);
  if (size.height < 2) return;
  --size.height;
  gtk_widget_size_allocate(view, &size);
  gtk_widget_queue_resize(view);
}

void on_drawn(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value == nullptr) {  // the page left or died before it drew: the next load tries again
    g_error_free(error);
    return;
  }
  g_object_unref(value);
  g_object_set_data(source, kPendingKey, nullptr);
  resize_anew(GTK_WIDGET(source));
}

// A process the program ends itself (to show a page that needs a new one) is followed by a
// new process like any other.
void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  g_object_set_data(G_OBJECT(view), kPendingKey, GINT_TO_POINTER(1));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || g_object_get_data(G_OBJECT(view), kPendingKey) == nullptr)
    return;
  resize_anew(GTK_WIDGET(view));
  webkit_web_view_call_async_javascript_function(view, kAfterTwoFrames, -1, nullptr, kBridgeWorld,
                                                 nullptr, nullptr, on_drawn, nullptr);
}

}  // namespace

void repaint_after_crashes(WebKitWebView* view) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace tarvo::shell::gtk
