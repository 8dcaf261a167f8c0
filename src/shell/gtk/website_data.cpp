#include "shell/gtk/website_data.hpp"

#include <filesystem>

#include "shell/fatal.hpp"
#include "shell/private_folder.hpp"

namespace tarvo::shell::gtk {

namespace fs = std::filesystem;

namespace {

constexpr char kHstsFolder[] = "hsts";
// The engine's name for its HSTS database within that folder.
constexpr char kHstsDatabase[] = "hsts-storage.sqlite";

// One line when a folder found in place was not taken: the user's sign-in starts afresh,
// and what was there is kept aside for whoever wants to look at it.
void tell_set_aside(std::string_view what, const fs::path& folder, const PreparedFolder& ready) {
  if (ready.set_aside.empty()) return;
  report_error(std::string(what) + " started afresh in " + folder.string() + ": " + ready.reason +
               "; what was there is in " + ready.set_aside);
}

}  // namespace

WebKitWebsiteDataManager* new_website_data_manager(const std::string& identifier,
                                                   const std::string& legacy_name) {
  const fs::path data_home = g_get_user_data_dir();
  const fs::path cache_home = g_get_user_cache_dir();
  const fs::path data = data_home / identifier;
  fs::path cache = cache_home / identifier;
  const auto ready = prepare_private_folder(data, data_home / legacy_name);
  if (!ready) {
    report_error("website data kept in memory only, sign-ins end at quit: " + ready.error());
    return webkit_website_data_manager_new_ephemeral();
  }
  tell_set_aside("website data", data, *ready);
  // Only a cache is lost with its folder: it moves in with the data, and sign-ins stay.
  if (const auto cache_ready = prepare_private_folder(cache, cache_home / legacy_name);
      !cache_ready) {
    cache = data / "cache";
    report_error("web cache kept in " + cache.string() + ": " + cache_ready.error());
  } else {
    tell_set_aside("web cache", cache, *cache_ready);
  }
  // The HSTS list is written at nearly every answer from a site that sends it: kept in a
  // folder of its own, it leaves the cache folder itself unchanged from one start to the
  // next, so that the next start need not look through the whole cache.
  const fs::path hsts = cache / kHstsFolder;
  auto* manager =
      webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                      cache.c_str(), "hsts-cache-directory", hsts.c_str(), nullptr);
  const fs::path cookies = data / "cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

std::string hsts_database_of(WebKitWebsiteDataManager* manager) {
  if (webkit_website_data_manager_is_ephemeral(manager)) return "";
  const char* cache = webkit_website_data_manager_get_base_cache_directory(manager);
  if (cache == nullptr) return "";
  return (fs::path(cache) / kHstsFolder / kHstsDatabase).string();
}

}  // namespace tarvo::shell::gtk
