// The least WebKitGTK programs that show a page: the baselines that tarvo-studios is
// measured against (bench/startup.py). With TARVO_TRACE set each writes the same
// milestones as tarvo-studios, taken the same way: "window mapped", "page committed" and
// "page painted" (the web view's first draw after the commit). Two modes:
//
// - plain: a GtkWindow that loads $TARVO_BENCH_PAGE when set, otherwise
//   $TARVO_APP_URL/?app=desktop;
// - the floor, with $TARVO_BENCH_DIST set to the project's dist/ folder: the work
//   tarvo-studios must do to show its splash page and nothing more. A GtkApplicationWindow
//   of 1280 x 860 loads tarvo://localhost/index.html, which a handler of this program's
//   own serves from the files of dist/ (read as they are asked for), with a document-start
//   script in the top frame that tells the page its target ($TARVO_APP_URL), its mode and
//   the root marker class. No menu bar, page interface, bridge, grants or icon.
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

void watch(GtkWidget* window, GtkWidget* view) {
  if (!tracing()) return;
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
}

int plain(int argc, char** argv) {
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
  watch(window, view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// ------------------------------------------------------------------ the floor

// The target as a JavaScript string literal: enough for the bench's loopback origins.
std::string quoted(const std::string& text) {
  std::string literal = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') literal += '\\';
    literal += c;
  }
  return literal + "\"";
}

void serve(WebKitURISchemeRequest* request, gpointer dist) {
  std::string name = webkit_uri_scheme_request_get_path(request);
  if (name.empty() || name == "/") name = "/index.html";
  const bool svg = g_str_has_suffix(name.c_str(), ".svg");
  gchar* path = g_build_filename(static_cast<const char*>(dist), name.c_str(), nullptr);
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (name.find("..") != std::string::npos ||
      !g_file_get_contents(path, &contents, &length, &error)) {
    if (error == nullptr) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(path);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, svg ? "image/svg+xml" : "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(path);
}

void on_activate(GtkApplication* application, gpointer dist) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "tarvo", serve, dist, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "tarvo");

  const char* target = std::getenv("TARVO_APP_URL");
  const std::string script = "window.__TARVO_TARGET__ = " + quoted(target != nullptr ? target : "") +
                             "; window.__TARVO_MODE__ = \"desktop\"; "
                             "document.documentElement.classList.add('tarvo-desktop');";
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  watch(window, view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "tarvo://localhost/index.html");
  gtk_widget_show_all(window);
}

int run_floor(const char* dist) {
  GtkApplication* application = gtk_application_new("es.tarvo.bench.LeastWebView",
                                                    G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), const_cast<char*>(dist));
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  g_object_unref(application);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  trace("start");
  if (const char* dist = std::getenv("TARVO_BENCH_DIST")) return run_floor(dist);
  return plain(argc, argv);
}
