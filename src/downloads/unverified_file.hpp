// A saved file whose bytes differ from the digest the server declared is never left
// under its own name, where it would pass for the delivery. Its bytes are kept beside it
// under a marked name instead of being deleted: the mismatch may be the server's error
// rather than the file's, and the user (or the studio) may want to look at what came.
// The marked name ends in ".no-verificado", so that a double click opens no player or
// editor with it as if it were the master.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "downloads/download_event.hpp"

namespace tarvo::app {

inline constexpr std::string_view kUnverifiedSuffix = ".no-verificado";

// Where the bytes of a file that failed its digest are.
struct SetAside {
  std::string path;    // empty: the file is not there any more
  bool moved = false;  // false with a path: it could not be moved, and is left as it was
  bool operator==(const SetAside&) const = default;
};

// Moves the file at path, when path still names the file written (written), to
// "<name>.no-verificado" in its folder ("<name> (1).no-verificado" and so on when taken;
// the name is shortened to fit the file system's 255 bytes), without overwriting
// anything. Another file at path (or none) is left alone; so is the file itself when it
// cannot be moved: nothing is ever deleted here.
SetAside set_aside_unverified(const std::string& path, std::optional<shell::FileIdentity> written);

// The same for a file written under another name of the folder (a partial one): moved from
// from straight to the marked name of named_for, so named_for never holds its bytes.
SetAside set_aside_unverified_as(const std::string& from, shell::FileIdentity written,
                                 const std::string& named_for);

}  // namespace tarvo::app
