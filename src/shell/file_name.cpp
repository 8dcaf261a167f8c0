/*
 * Turns a suggested name into a path that can be proposed for a download. proposed_destination
 * drives the rest: safe_file_name reduces the suggestion to one bounded name, join_path puts it in
 * the folder, and name_in_use is asked about each candidate until one is free. The file system is
 * only read here.
 */
#include "shell/file_name.hpp"

#include <sys/stat.h>

#include <cstdint>

namespace tarvo::shell {

std::string_view cut_at_character(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte dropped. While it is a continuation byte the cut would split a
  // character, so it moves back: "aé" (3 bytes) cut to 2 gives "a".
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string safe_file_name(std::string_view suggested, std::string_view fallback) {
  const std::size_t separator = suggested.find_last_of("/\\");
  if (separator != std::string_view::npos) suggested.remove_prefix(separator + 1);
  std::string name;
  for (const char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    name += (byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  if (name.find_first_not_of('.') == std::string::npos) return std::string(fallback);
  if (name.size() <= kMaxFileNameBytes) return name;
  const std::size_t dot = name.rfind('.');
  // An extension counts up to 16 bytes with its dot, and not when the name's only dot leads it. A
  // 300-byte name ending in ".pdf" keeps 233 bytes before it, 237 in all.
  const std::string_view extension =
      (dot != std::string::npos && dot > 0 && name.size() - dot <= 16)
          ? std::string_view(name).substr(dot)
          : std::string_view();
  std::string shortened(cut_at_character(name, kMaxFileNameBytes - extension.size()));
  shortened += extension;
  return shortened;
}

bool exists_on_disk(const std::string& path) {
  struct stat metadata {};
  return ::lstat(path.c_str(), &metadata) == 0;
}

bool name_in_use(const std::string& path) {
  const std::string partial = path + std::string(kPartialSuffix);
  return exists_on_disk(path) || exists_on_disk(partial) || exists_on_disk(partial + "~") ||
         exists_on_disk(path + std::string(kResumablePartSuffix));
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string proposed_destination(std::string_view folder, std::string_view suggested,
                                 std::string_view fallback) {
  const std::string name = safe_file_name(suggested, fallback);
  // Splitting at the first dot, not the last, keeps double extensions whole: "a.tar.gz" becomes "a
  // (1).tar.gz".
  const std::size_t dot = name.find('.');
  const std::string before = name.substr(0, dot);
  const std::string from_dot = dot == std::string::npos ? "" : name.substr(dot);
  std::string candidate = join_path(folder, name);
  for (std::uint64_t n = 1; name_in_use(candidate); ++n) {
    candidate = join_path(folder, before + " (" + std::to_string(n) + ")" + from_dot);
  }
  return candidate;
}

}  // namespace tarvo::shell
