// A saved file whose bytes differ from the digest the server declared is never left
// under its own name, where it would pass for the delivery. Its bytes are kept beside it
// under a marked name instead of being deleted: the mismatch may be the server's error
// rather than the file's, and the user (or the studio) may want to look at what came.
// The marked name ends in ".no-verificado", so that a double click opens no player or
// editor with it as if it were the master.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::app {

inline constexpr std::string_view kUnverifiedSuffix = ".no-verificado";

// Moves the file at path to "<name>.no-verificado" in its folder ("<name> (1).no-verificado"
// and so on when taken; the name is shortened to fit the file system's 255 bytes), without
// overwriting anything. Returns the new path; when the file cannot be moved it is removed
// and the answer is empty.
std::string set_aside_unverified(const std::string& path);

}  // namespace tarvo::app
