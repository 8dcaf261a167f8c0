/*
 * Parses a version from its right end inwards: build, then pre-release, then the three numbers,
 * each cut off before the next is sought. Both suffixes go through valid_identifiers, and a
 * failure at any stage gives nullopt. to_string puts the same pieces back in order.
 */
#include "shell/semver.hpp"

#include <vector>

#include "url/ascii.hpp"

namespace tarvo::shell {

namespace {

bool is_identifier_char(char c) {
  return url::is_ascii_digit(c) || url::is_ascii_alpha(c) || c == '-';
}

// A numeric part: digits only, no leading zero unless it is "0", within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // Nineteen digits always fit in 64 bits, so the loop needs no overflow check; twenty are refused
  // even when the value would fit.
  if (s.empty() || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    if (!url::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one past the end to push the last part; empty text gives one empty part, so "1.0.0-" is
  // refused.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == separator) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  for (const auto id : split(s, '.')) {
    if (id.empty()) return false;
    bool all_digits = true;
    for (const char c : id) {
      if (!is_identifier_char(c)) return false;
      all_digits = all_digits && url::is_ascii_digit(c);
    }
    // "0" and "01a" pass, "01" doesn't; build identifiers skip this rule.
    if (numeric_without_leading_zero && all_digits && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // Build goes first because it may hold a '-': in "1.0.0+a-b" the dash starts no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (!valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  // Only the first dash separates: "1.0.0-a-b" has the pre-release "a-b".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = text.substr(dash + 1);
    if (!valid_identifiers(version.pre_release, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  const auto major = parse_number(parts[0]);
  const auto minor = parse_number(parts[1]);
  const auto patch = parse_number(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

}  // namespace tarvo::shell
