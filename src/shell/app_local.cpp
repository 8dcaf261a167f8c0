/*
 * Resolves a request path to an embedded asset through a list of fallbacks and labels the body
 * with a content type.
 */
#include "shell/app_local.hpp"

#include <array>
#include <utility>

namespace tarvo::shell {

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
      {".html", "text/html"},
      {".svg", "image/svg+xml"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // The comparison is case-sensitive: "a.PNG" ends up as application/octet-stream.
    if (path.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<AppLocalResponse> serve_app_local(const Context& context, std::string_view path) {
  std::string wanted(path);
  while (!wanted.empty() && wanted.front() == '/') wanted.erase(0, 1);
  if (wanted.empty()) wanted = "index.html";
  for (const std::string& candidate :
       {wanted, wanted + ".html", wanted + "/index.html", std::string("index.html")}) {
    // An asset that fails to decompress also comes back empty, so the next candidate is tried.
    if (auto body = context.asset(candidate)) {
      // The type follows the candidate found: "/about" served from about.html is text/html.
      return AppLocalResponse{std::move(*body), content_type_for(candidate)};
    }
  }
  return std::nullopt;
}

}  // namespace tarvo::shell
