// Where the web engine keeps what sites store: cookies, localStorage, IndexedDB and the
// rest in XDG_DATA_HOME/<application id>, the HTTP cache in XDG_CACHE_HOME/<application id>,
// both private to the user. Cookies go to SQLite there: the engine keeps them in memory
// unless told otherwise, and the studio's sign-in lives in them. Session cookies are never
// written, so they end at quit, as in a browser.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tarvo::shell::gtk {

// The user's store of website data. Earlier versions let the engine keep it under the
// program's name (XDG_DATA_HOME/<legacy name>); it is moved once to its new folder. When
// a folder cannot be used (a read-only home), the store lives in memory for this run and
// one line on stderr says so. A folder found in place that the program could not have made
// itself is set aside, and the store starts afresh (told on stderr).
WebKitWebsiteDataManager* new_website_data_manager(const std::string& identifier,
                                                   const std::string& legacy_name);

// The file where the engine keeps the sites that asked for HTTPS only (HSTS) for manager;
// empty when it keeps none on disk.
std::string hsts_database_of(WebKitWebsiteDataManager* manager);

}  // namespace tarvo::shell::gtk
