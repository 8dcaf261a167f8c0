/*
 * Hands work to the desktop by spawning xdg-open, calling the file manager over the session bus or
 * posting through the notifier. Opening a URL is a bare spawn, while a reveal prefers the bus and
 * falls back to opening a folder, either at once or later from the reply callback. Success
 * therefore means that the request was launched or sent, not that the desktop carried it out.
 */
#include "shell/gtk/launcher.hpp"

#include <gio/gio.h>

namespace tarvo::shell::gtk {

namespace {

// Found through PATH, no shell between, the standard streams inherited. Without
// G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself, so nothing waits for it.
Result<> xdg_open(const std::string& target) {
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(target.c_str()), nullptr};
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    // The message is copied first, because freeing the error frees its text too.
    Error message = error->message;
    g_error_free(error);
    return fail(std::move(message));
  }
  return {};
}

std::string folder_of(const std::string& path) {
  gchar* folder = g_path_get_dirname(path.c_str());
  std::string result = folder;
  g_free(folder);
  return result;
}

// Runs from the main loop once the bus call ends, and owns the folder string that reveal allocated
// for it. A null reply covers any failure, a missing file manager or a timeout alike.
void on_show_items_done(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* folder = static_cast<std::string*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply != nullptr) {
    g_variant_unref(reply);
  } else {
    // GLib's C code calls this function, so no exception may leave it.
    try {
      (void)xdg_open(*folder);  // no file manager on the bus: open the folder instead
    } catch (...) {
      // A reveal that cannot be made is dropped, out of memory included.
    }
  }
  delete folder;
}

}  // namespace

Result<> XdgLauncher::open_external(const std::string& url) { return xdg_open(url); }

Result<> XdgLauncher::reveal(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  GDBusConnection* bus = bus_.get();
  // A file URI escapes what a path may hold: spaces, brackets, "#", non-ASCII.
  std::vector<gchar*> uris;
  for (const std::string& path : paths) {
    // A path that cannot become a URI, such as a relative one, yields null and is left out.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri != nullptr) uris.push_back(uri);
  }
  if (bus == nullptr || uris.empty()) {
    for (gchar* uri : uris) g_free(uri);
    // Only the first path's folder is opened, even when the paths lie in several.
    return xdg_open(folder_of(paths.front()));
  }
  // The "^as" format reads a null-terminated array and copies its strings, so the URIs can be
  // freed right after the call starts.
  uris.push_back(nullptr);
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris.data(), ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, on_show_items_done,
                         new std::string(folder_of(paths.front())));
  for (gchar* uri : uris) g_free(uri);
  return {};
}

std::string XdgLauncher::downloads_folder() {
  // GLib owns this string and the home folder's; only the built path is ours to free. An empty
  // result means that no home folder is known either.
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured != nullptr && *configured != '\0') return configured;
  const char* home = g_get_home_dir();
  if (home == nullptr || *home == '\0') return {};
  gchar* folder = g_build_filename(home, "Downloads", nullptr);
  std::string result = folder;
  g_free(folder);
  return result;
}

Result<> XdgLauncher::notify(Notice notice) {
  if (notifier_ == nullptr) return fail("no notification service");
  NotificationRequest request{std::move(notice.title), std::nullopt, std::nullopt, std::nullopt};
  // An empty body stays unset rather than being sent as an empty text.
  if (!notice.body.empty()) request.body = std::move(notice.body);
  Notifier::Handlers handlers;
  handlers.on_activated = std::move(notice.on_activated);
  handlers.action_label = std::move(notice.action_label);
  return notifier_->post(request, std::move(handlers));
}

}  // namespace tarvo::shell::gtk
