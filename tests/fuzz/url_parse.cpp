// Any input parses or not without fault, alone and against a base, and a parsed URL's
// href parses to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto base = tarvo::url::parse("https://app.tarvorecords.es/dashboard/?q=1#x");
  for (const tarvo::url::Url* against : {static_cast<const tarvo::url::Url*>(nullptr), &*base}) {
    const auto url = tarvo::url::parse(input, against);
    if (!url) continue;
    const std::string href = url->href();
    const auto again = tarvo::url::parse(href);
    if (!again || again->href() != href) std::abort();
  }
  return 0;
}
