// The target origin (which deployment of the studio web application the window shows),
// its host, and the script that tells every page about the shell.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::app {

// TARVO_APP_URL when it is set and valid UTF-8 (empty included), otherwise the default
// origin. Used as it is: no trimming, no validation.
std::string app_url();

// The target origin's host as the URL standard serialises it, or the default host when
// the origin does not parse or has no host.
std::string app_host(std::string_view target_origin);

// A JavaScript string literal that evaluates to text exactly. Invisible, ambiguous and
// line-breaking characters are escaped, so the literal stays on one line and readable.
std::string js_string_literal(std::string_view text);

// The one-line script run at the start of every document in the main window.
std::string init_script(std::string_view target_origin, std::string_view shell_mode);

}  // namespace tarvo::app
