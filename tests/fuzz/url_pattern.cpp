// A pattern and a URL from the input: compiling and matching end without fault, however
// long the URL (a regex engine that recursed per character once crashed here); so do
// label globs.
#include <cstdint>
#include <string_view>

#include "url/glob.hpp"
#include "url/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view subject = split == std::string_view::npos ? "" : input.substr(split + 1);
  if (const auto compiled = tarvo::url::UrlPattern::parse(pattern)) {
    if (const auto url = tarvo::url::parse(subject)) (void)compiled->matches(*url);
  }
  if (const auto glob = tarvo::url::Glob::parse(pattern)) (void)glob->matches(subject);
  return 0;
}
