// URL patterns as the WHATWG URL Pattern standard defines them, built from a pattern
// string such as "https://*.example.com/*" and matched against parsed URLs.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace re2 {
class RE2;
}

namespace tarvo::url {

class UrlPattern {
 public:
  enum Component { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash };
  static constexpr std::size_t kComponents = 8;

  // No value when the pattern string does not compile.
  static std::optional<UrlPattern> parse(std::string_view pattern);

  bool matches(const Url& url) const;
  const std::string& text() const { return text_; }
  // The pattern string of one component after parsing ("*" where the string named none).
  const std::string& component(Component c) const { return components_[c].pattern; }

 private:
  struct Compiled {
    std::string pattern;
    std::string regex_source;
    std::shared_ptr<const re2::RE2> regex;  // shared: patterns are copied freely
  };
  std::string text_;
  std::array<Compiled, kComponents> components_;
};

}  // namespace tarvo::url
