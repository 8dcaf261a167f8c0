/*
 * Checks a glob once, when it is parsed, and then matches text against the raw pattern without
 * compiling it. Both passes measure classes with the same helper, so the matcher relies on what
 * parse accepted: a class is closed and a backslash has a character after it.
 */
#include "url/glob.hpp"

#include <vector>

namespace tarvo::url {

namespace {

// Length of the class starting at p[0] == '[', or 0 when it is not closed.
std::size_t class_length(std::string_view p) {
  std::size_t i = 1;
  if (i < p.size() && p[i] == '!') ++i;
  if (i < p.size() && p[i] == ']') ++i;  // a leading "]" is a member
  while (i < p.size() && p[i] != ']') ++i;
  return i < p.size() ? i + 1 : 0;
}

bool class_matches(std::string_view klass, char c) {
  std::size_t i = 1;
  const bool negate = klass[i] == '!';
  if (negate) ++i;
  bool found = false;
  const std::size_t end = klass.size() - 1;
  for (bool first = true; i < end; first = false) {
    if (klass[i] == ']' && !first) break;
    // A "-" makes a range only with a member on each side of it before the closing bracket; in
    // "[a-]" it stands for itself.
    if (i + 2 < end && klass[i + 1] == '-') {
      found = found || (c >= klass[i] && c <= klass[i + 2]);
      i += 3;
    } else {
      found = found || c == klass[i];
      ++i;
    }
  }
  return found != negate;
}

}  // namespace

std::optional<Glob> Glob::parse(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (++i == pattern.size()) return std::nullopt;
    } else if (pattern[i] == '[') {
      const std::size_t length = class_length(pattern.substr(i));
      if (length == 0) return std::nullopt;
      i += length - 1;
    }
  }
  return Glob(pattern);
}

bool Glob::matches(std::string_view text) const {
  const std::string_view p = pattern_;
  // Iterative matching with one backtrack point for the last "*": linear in practice.
  std::size_t pi = 0, ti = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (ti < text.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star_p = pi++;
      star_t = ti;
      continue;
    }
    if (pi < p.size()) {
      if (p[pi] == '?') {
        ++pi;
        ++ti;
        continue;
      }
      if (p[pi] == '[') {
        const std::size_t length = class_length(p.substr(pi));
        if (class_matches(p.substr(pi, length), text[ti])) {
          pi += length;
          ++ti;
          continue;
        }
      } else {
        const std::size_t literal = (p[pi] == '\\') ? pi + 1 : pi;
        if (p[literal] == text[ti]) {
          pi = literal + 1;
          ++ti;
          continue;
        }
      }
    }
    if (star_p == std::string_view::npos) return false;
    // Let the last star take one more character and retry after it. With "*ab" on "aab" the "b"
    // fails at index 1, so matching resumes there with the pattern back at "a". Earlier stars need
    // no retry, as the last one can absorb whatever they could.
    pi = star_p + 1;
    ti = ++star_t;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace tarvo::url
