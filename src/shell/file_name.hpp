// File names that come from outside (a server's suggestion) made safe to save under.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::shell {

// The web engine writes a download into its name followed by this, and keeps a replaced
// file of that name under it followed by "~": both must fit the file system's names too.
inline constexpr std::string_view kPartialSuffix = ".wkdownload";

// The shell's own transfers gather a download's bytes under its name followed by this.
inline constexpr std::string_view kResumablePartSuffix = ".parcial";

// The longest name saved: room is left, under the usual 255-byte limit of a name, for the
// engine's partial suffix and for a " (1000)" that makes the name unique.
inline constexpr std::size_t kMaxFileNameBytes = 255 - kPartialSuffix.size() - 7;

// A single, ordinary file name: only what follows the last "/" or "\\"; control characters
// become "_"; a leading "." of a hidden file is kept but names made only of dots, and empty
// names, become fallback; an over-long name is cut at a character boundary, keeping its
// extension. Bytes that are not UTF-8 are left as they are.
std::string safe_file_name(std::string_view suggested, std::string_view fallback);

// Whether the file system has an entry at path: a file, a folder, a link (even one whose
// target is gone) or anything else. Links are not followed; any failure to read the
// metadata counts as no entry.
bool exists_on_disk(const std::string& path);

// Whether a download may not be saved at path: an entry is there, or where the engine
// or the shell would keep its partial file, or the engine a replaced one.
bool name_in_use(const std::string& path);

// text cut to at most bytes, never inside a UTF-8 character.
std::string_view cut_at_character(std::string_view text, std::size_t bytes);

// The folder part of path, with its final "/": "" for a bare name.
std::string_view folder_of(std::string_view path);

// folder and name with one separator between them; name alone when folder is empty.
std::string join_path(std::string_view folder, std::string_view name);

// Where the shell proposes to save a download: folder (empty: none) joined with the safe
// form of the suggested name, numbered before its first dot, without limit, while in use.
std::string proposed_destination(std::string_view folder, std::string_view suggested,
                                 std::string_view fallback);

}  // namespace tarvo::shell
