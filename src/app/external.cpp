#include "app/external.hpp"

#include "url/ascii.hpp"
#include "url/percent_encoding.hpp"

namespace tarvo::app {

namespace {

// Some mail programs attach the local file that a mailto URL's "attach" or "attachment"
// header names, however its name is spelled or escaped.
bool asks_to_attach(const url::Url& mailto) {
  if (!mailto.query()) return false;
  std::string_view query = *mailto.query();
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view field = query.substr(0, end);
    const std::string name = url::percent_decode(field.substr(0, field.find('=')));
    if (url::equals_ignoring_ascii_case(name, "attach") ||
        url::equals_ignoring_ascii_case(name, "attachment")) {
      return true;
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

bool safe_to_open_externally(const url::Url& url) {
  const std::string& scheme = url.scheme();
  if (scheme == "http" || scheme == "https" || scheme == "tel") return true;
  return scheme == "mailto" && !asks_to_attach(url);
}

void open_external(shell::Launcher& launcher, const url::Url& url) {
  if (!safe_to_open_externally(url)) return;
  (void)launcher.open_external(url.href());  // a missing opener changes nothing
}

void open_external(shell::Launcher& launcher, std::string_view url_text) {
  const auto url = url::parse(url_text);
  if (!url || !safe_to_open_externally(*url)) return;
  (void)launcher.open_external(std::string(url_text));
}

}  // namespace tarvo::app
