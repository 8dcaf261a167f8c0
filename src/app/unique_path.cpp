/*
 * Asks taken about the plain name, then about numbered ones, and returns the first free path.
 * Nothing is created, so the answer can be outdated by the time it is used.
 */
#include "app/unique_path.hpp"

namespace tarvo::app {

namespace {

struct StemAndExtension {
  std::string_view stem;  // empty: the name has none
  // Tells "name." from "name": the first keeps its dot and becomes "name (1).".
  bool has_extension = false;
  std::string_view extension;
};

StemAndExtension split(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return {};
  // The last dot counts: "a.tar.gz" becomes "a.tar (1).gz", and ".env" becomes ".env (1)".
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
  if (parts.stem.empty()) parts.stem = kDefaultFileName;
  for (int n = 1; n <= kMaxNumberedName; ++n) {
    std::string numbered(parts.stem);
    numbered += " (" + std::to_string(n) + ")";
    if (parts.has_extension) {
      numbered += '.';
      numbered += parts.extension;
    }
    std::string candidate = join_path(folder, numbered);
    if (!taken(candidate)) return candidate;
  }
  // With the numbers used up, the caller gets a path that is taken.
  return first;
}

}  // namespace tarvo::app
