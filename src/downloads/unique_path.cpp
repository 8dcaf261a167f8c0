/*
 * Picks a path by asking the taken predicate about the plain name, then about numbered ones built
 * from its stem and extension.
 */
#include "downloads/unique_path.hpp"

#include <charconv>

namespace tarvo::app {

namespace {

struct StemAndExtension {
  std::string_view stem;  // empty: the name has none
  bool has_extension = false;
  std::string_view extension;
};

// The views point into name. "a.tar.gz" splits into "a.tar" and "gz"; "a." has an empty extension,
// so its dot survives numbering.
StemAndExtension split(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, false, {}};
  return {name.substr(0, dot), true, name.substr(dot + 1)};
}

}  // namespace

using shell::join_path;

std::string unique_path(std::string_view folder, std::string_view name, const PathTaken& taken) {
  std::string first = join_path(folder, name);
  if (!taken(first)) return first;
  StemAndExtension parts = split(name);
  // An empty name, "." and ".." leave no stem to number, so the default one stands in.
  if (parts.stem.empty()) parts.stem = kDefaultFileName;
  // One buffer for every candidate: with all 999 taken, naming costs the file system's
  // answers and little more.
  std::string candidate = join_path(folder, parts.stem);
  const std::size_t numbered_from = candidate.size();
  for (int n = 1; n <= kMaxNumberedName; ++n) {
    // Drops the previous number and extension, keeping folder and stem.
    candidate.resize(numbered_from);
    candidate += " (";
    static_assert(kMaxNumberedName <= 9999, "four digits at most");
    char digits[4];
    // to_chars writes no terminator, so end bounds the append.
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    candidate.append(digits, end);
    candidate += ')';
    if (parts.has_extension) {
      candidate += '.';
      candidate += parts.extension;
    }
    if (!taken(candidate)) return candidate;
  }
  return first;
}

}  // namespace tarvo::app
