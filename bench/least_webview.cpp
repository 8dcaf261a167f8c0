// The least WebKitGTK program that shows a page: the baseline that tarvo-studios is
// measured against (bench/startup.py). Loads $TARVO_BENCH_PAGE when set, otherwise
// $TARVO_APP_URL/?app=desktop. With TARVO_TRACE set it writes the same milestones as
// tarvo-studios, taken the same way: "window mapped", "page committed" and "page painted"
// (the web view's first draw after the commit).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "shell/trace.hpp"

namespace {

using tarvo::shell::trace;
using tarvo::shell::tracing;

bool mapped = false;
bool committed = false;
bool painted = false;

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  if (!mapped) trace("window mapped");
  mapped = true;
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED && !committed) {
    committed = true;
    trace("page committed");
  }
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
  if (committed && !painted) {
    painted = true;
    trace("page painted");
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  trace("start");
  gtk_init(&argc, &argv);
  const char* page = std::getenv("TARVO_BENCH_PAGE");
  const char* target = std::getenv("TARVO_APP_URL");
  const std::string url = page != nullptr
                              ? std::string(page)
                              : std::string(target != nullptr ? target : "") + "/?app=desktop";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (tracing()) {
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
  }
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
