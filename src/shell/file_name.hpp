// File names that come from outside (a server's suggestion) made safe to save under.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::shell {

// Room left for a " (n)" that makes the name unique, under the usual 255-byte limit.
inline constexpr std::size_t kMaxFileNameBytes = 240;

// A single, ordinary file name: only what follows the last "/" or "\\"; control characters
// become "_"; a leading "." of a hidden file is kept but names made only of dots, and empty
// names, become fallback; an over-long name is cut at a character boundary, keeping its
// extension. Bytes that are not UTF-8 are left as they are.
std::string safe_file_name(std::string_view suggested, std::string_view fallback);

// Whether the file system has an entry at path, symbolic links followed; any failure to
// read its metadata counts as no entry.
bool exists_on_disk(const std::string& path);

// folder and name with one separator between them; name alone when folder is empty.
std::string join_path(std::string_view folder, std::string_view name);

// Where the shell proposes to save a download: folder (empty: none) joined with the safe
// form of the suggested name, numbered before its first dot, without limit, while taken.
std::string proposed_destination(std::string_view folder, std::string_view suggested,
                                 std::string_view fallback);

}  // namespace tarvo::shell
