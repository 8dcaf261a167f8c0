// Handing URLs to the user's default application.
#pragma once

#include <string_view>

#include "shell/shell.hpp"
#include "url/url.hpp"

namespace tarvo::app {

// Whether url is of a kind that the default application may be given on a page's word:
// http, https, mailto and tel only, and no mailto whose text mentions attaching a file.
// Other schemes would let a page open local files, mount network shares or start handler
// programs.
bool safe_to_open_externally(const url::Url& url);

// Starts the opener with the URL's serialised text when it is safe to; every failure is
// dropped silently.
void open_external(shell::Launcher& launcher, const url::Url& url);

// The same for a URL given as text, which the opener receives exactly as written. Text
// that does not parse is dropped.
void open_external(shell::Launcher& launcher, std::string_view url_text);

}  // namespace tarvo::app
