// What part of a file an HTTP answer carries (Content-Range, RFC 9110 section 14.4), so that
// a part is never taken for the whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo::shell {

// "bytes first-last/complete"; complete is unknown for "*".
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> complete;
  bool operator==(const ContentRange&) const = default;
};

// The range of a satisfied answer; nothing for anything else ("bytes */5000" included).
std::optional<ContentRange> parse_content_range(std::string_view field);

// Whether an answer to a request for the whole file holds the whole file: not a partial
// answer (206), and no Content-Range that leaves part of the file out.
bool answers_whole_file(int status, std::optional<std::string_view> content_range);

}  // namespace tarvo::shell
