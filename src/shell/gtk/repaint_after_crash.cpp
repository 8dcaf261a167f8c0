#include "shell/gtk/repaint_after_crash.hpp"

namespace tarvo::shell::gtk {

// The engine sometimes never shows the frames of a page process started after a crash: the
// window stays blank until the view changes size, and a still page, the notice among them,
// paints no later frame. Giving the view a size one pixel short and then its own again
// makes the engine draw the page anew; it takes only once the page has drawn a frame of
// its own. Earlier, as soon as the load finished, the blank stayed in four runs of ten
// under load; a second after it, never. Two animation frames are the page's own word that
// it has drawn, so the repaint needs no guessed delay. The script runs in a world of its
// own, out of the page's reach; a hidden window draws no frames, so its page is repainted
// when it is shown again.
namespace {

constexpr char kWorld[] = "tarvo-repaint";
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
  // The page left or died before it drew: whatever replaced it is repainted on its own load.
  if (value == nullptr) {
    g_error_free(error);
    return;
  }
  g_object_unref(value);
  resize_anew(GTK_WIDGET(source));
}

}  // namespace

void repaint_once_page_has_drawn(WebKitWebView* view) {
  webkit_web_view_call_async_javascript_function(view, kAfterTwoFrames, -1, nullptr, kWorld,
                                                 nullptr, nullptr, on_drawn, nullptr);
}

}  // namespace tarvo::shell::gtk
