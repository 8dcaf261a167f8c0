// How the shell serves its own pages from the embedded files under the app-local origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace tarvo::shell {

// The app-local origin: scheme and host of the shell's own pages.
inline constexpr std::string_view kAppLocalScheme = "tarvo";
inline constexpr std::string_view kAppLocalHost = "localhost";
inline constexpr std::string_view kAppLocalOrigin = "tarvo://localhost";
// The shell's other own schemes and the name its app-local pages would have over http(s).
// Pages that use them are the shell's own, so they stay in the window.
inline constexpr std::string_view kIpcScheme = "tarvo-ipc";
inline constexpr std::string_view kAssetScheme = "tarvo-asset";
inline constexpr std::string_view kAppLocalHttpHost = "tarvo.localhost";

struct AppLocalResponse {
  std::string body;
  std::string content_type;
};

// Serves the request path: the file itself, else path + ".html", else path + "/index.html",
// else the splash page "index.html". The path is looked up as it comes, escapes and all.
// Nothing only when not even index.html is embedded.
std::optional<AppLocalResponse> serve_app_local(const Context& context, std::string_view path);

std::string content_type_for(std::string_view path);

}  // namespace tarvo::shell
