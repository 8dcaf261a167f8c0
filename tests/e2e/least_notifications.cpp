// The least WebKitGTK program that lets one origin post notifications: a window with a
// web view that loads $TARVO_LEAST_PAGE, the origin of $TARVO_LEAST_GRANT granted through
// the web context's initial notification permissions, and everything else left to the
// engine (its own notification service posts). The notification suite runs in it beside
// tarvo-studios (tests/wpt/notification_suite.py): what passes here is what the engine
// gives an embedder for nothing.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

void grant(WebKitWebContext* context, gpointer origin_uri) {
  WebKitSecurityOrigin* origin =
      webkit_security_origin_new_for_uri(static_cast<const char*>(origin_uri));
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* page = std::getenv("TARVO_LEAST_PAGE");
  const char* granted = std::getenv("TARVO_LEAST_GRANT");
  if (page == nullptr) return 2;
  WebKitWebContext* context = webkit_web_context_get_default();
  if (granted != nullptr) {
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(grant),
                     const_cast<char*>(granted));
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
