// A download's name held from the moment it is chosen: the program creates the file itself,
// empty and exclusively, and the web engine then writes into it. Until then nothing else
// can take the name, and the engine, which deletes its destination when a download fails,
// never meets a file that is not the download's own.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <expected>
#include <string>

namespace tarvo::shell {

struct ReservedFile {
  std::string path;
  // Which file it is: an inode number alone may be given again to a file made after this
  // one is gone, but not with the same change time.
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};
};

enum class ReserveError {
  kTaken,   // an entry of any kind is there already: another name may do
  kFailed,  // the folder is missing or read-only, the name too long...: no name will do
};

// Creates path as a new, empty file; fails if anything is there, a dangling link included.
std::expected<ReservedFile, ReserveError> reserve_file(const std::string& path);

// Whether path still names that very file, still empty.
bool still_reserved(const ReservedFile& file);

// Removes the reserved file if path still names that very file, still empty: whatever has
// replaced it or been written into it is left alone. True when removed.
bool remove_if_still_reserved(const ReservedFile& file);

}  // namespace tarvo::shell
