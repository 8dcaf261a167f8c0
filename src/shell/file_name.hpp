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

}  // namespace tarvo::shell
