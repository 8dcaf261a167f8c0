/*
 * Parses a Content-Range value into byte positions and uses them to tell a whole answer from a
 * partial one. The parser is strict and gives nothing for a value that breaks its rules.
 * answers_whole_file() builds on it but treats an unreadable value as no range at all, so that
 * outside a 206 only a well-formed range can mark an answer as partial.
 */
#include "downloads/content_range.hpp"

#include <charconv>
#include <limits>

namespace tarvo::shell {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// 1*DIGIT, the whole of text, that fits.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow comes back in error: 18446744073709551616, one past the largest value, is refused
  // rather than wrapped.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool starts_with_bytes_unit(std::string_view text) {
  static constexpr std::string_view kUnit = "bytes";
  if (text.size() <= kUnit.size()) return false;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != kUnit[i]) return false;
  }
  return text[kUnit.size()] == ' ';
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view field) {
  field = trimmed(field);
  if (!starts_with_bytes_unit(field)) return std::nullopt;
  field = trimmed(field.substr(5));
  const auto slash = field.find('/');
  const auto dash = field.find('-');
  if (slash == std::string_view::npos || dash == std::string_view::npos || dash > slash) {
    return std::nullopt;
  }
  const auto first = number(field.substr(0, dash));
  const auto last = number(field.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  const std::string_view complete = field.substr(slash + 1);
  if (complete != "*") {
    range.complete = number(complete);
    // Positions count from zero, so "0-99/100" passes and "0-99/99" does not.
    if (!range.complete || *range.complete <= *last) return std::nullopt;
  }
  return range;
}

bool answers_whole_file(int status, std::optional<std::string_view> content_range) {
  if (status == 206) return false;
  if (!content_range) return true;
  // A range on a full answer means nothing, unless it plainly says a part is missing.
  const auto range = parse_content_range(*content_range);
  if (!range) return true;
  return range->first == 0 && range->complete && *range->complete == range->last + 1;
}

}  // namespace tarvo::shell
