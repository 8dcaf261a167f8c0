#include "shell/gtk/launcher.hpp"

#include <glib.h>

namespace tarvo::shell::gtk {

Result<> XdgLauncher::open_external(const std::string& url) {
  // Found through PATH, no shell between, the standard streams inherited. Without
  // G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself, so nothing waits for it.
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(url.c_str()), nullptr};
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    Error message = error->message;
    g_error_free(error);
    return fail(std::move(message));
  }
  return {};
}

}  // namespace tarvo::shell::gtk
