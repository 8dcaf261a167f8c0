// The folders where the program keeps what is the user's alone: the web engine's website
// data (cookies, localStorage, IndexedDB) and HTTP cache, and the window's state. One of
// each, named after the application identifier, readable by the user alone. A folder that
// someone else could have prepared (made, or left open to write) is never taken as it is:
// the sign-in would go wherever they chose.
#pragma once

#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace tarvo::shell {

struct PreparedFolder {
  // Where a folder found there but not taken was moved ("<folder>.apartada-XXXXXX" beside
  // it), to start afresh; empty when the folder was taken as it was, or made.
  std::string set_aside;
  // Why it was not taken, for the user to read.
  std::string reason;
};

// Makes folder ready for the program: created with its missing parents when absent, mode
// 0700, and writable. When folder is absent and legacy is a folder of the user's, legacy
// is first moved to folder, once, so that data kept there by earlier versions stays the
// user's. A legacy folder that cannot be moved is left as it was, and folder starts empty.
//
// An existing folder is taken only when it is one the program could have made itself: a
// folder (not a link to one) of this user's, that neither the group nor others may write,
// holding only folders and regular files of this user's (no links, fifos, devices,
// nothing of another user's). Anything else there is set aside and the folder starts
// empty. Folders inside are made 0700, and files lose any group or others write.
//
// A look through that finds nothing wrong leaves a mark in the folder (".verificada"),
// holding the folder's status change time. A later call takes the folder without looking
// through it again while it is the user's with mode 0700, the mark is the user's own, and
// the folder's status change time is still the one in the mark: nobody else could have
// changed anything inside since. A chmod of the folder, or an entry added, removed or
// renamed right in it (not in the folders it holds), means a whole look again.
//
// Fails, naming the folder and the reason, when folder cannot be created, set aside, made
// private or written, or when a file that is not a link takes its name.
Result<PreparedFolder> prepare_private_folder(const std::filesystem::path& folder,
                                              const std::filesystem::path& legacy);

}  // namespace tarvo::shell
