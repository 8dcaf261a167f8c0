// The least WebKitGTK program that shows a page: the baseline that start-up of
// tarvo-studios is measured against (bench/startup.py). Loads $TARVO_APP_URL/?app=desktop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* target = std::getenv("TARVO_APP_URL");
  const std::string url = std::string(target != nullptr ? target : "") + "/?app=desktop";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
