// Glob patterns for window and web-view labels: "*" any run, "?" one character,
// "[abc]" / "[a-z]" / "[!a]" classes, "\" escapes the next character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::url {

class Glob {
 public:
  // No value when the pattern is malformed (an unclosed class or a trailing "\").
  static std::optional<Glob> parse(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

 private:
  explicit Glob(std::string_view pattern) : pattern_(pattern) {}
  std::string pattern_;
};

}  // namespace tarvo::url
