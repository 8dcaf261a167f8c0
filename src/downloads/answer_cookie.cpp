/*
 * Judges a cookie by its flags, its name prefix and the answer's scheme: the first rule that
 * applies decides, and a cookie that none of them touches is kept.
 */
#include "downloads/answer_cookie.hpp"

#include <algorithm>

namespace tarvo::downloads {
namespace {

// Browsers match the prefixes without regard to case, so "__HOST-" promises as much.
bool starts_with_prefix(std::string_view name, std::string_view prefix) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // The size check must come first, since std::equal reads as many characters of name as prefix
  // has.
  return name.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), name.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

bool may_keep_cookie(const AnswerCookie& cookie, bool over_https) {
  if (cookie.secure && !over_https) return false;
  if (starts_with_prefix(cookie.name, "__Secure-")) return cookie.secure && over_https;
  if (starts_with_prefix(cookie.name, "__Host-")) {
    return cookie.secure && over_https && cookie.host_only && cookie.path == "/";
  }
  return true;
}

}  // namespace tarvo::downloads
