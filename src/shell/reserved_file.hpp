// A download's name held from the moment it is chosen: the program creates the file itself,
// empty and exclusively, and the web engine then writes into it. Until then nothing else
// can take the name, and the engine, which deletes its destination when a download fails,
// never meets a file that is not the download's own.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>

namespace tarvo::shell {

struct ReservedFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

enum class ReserveError {
  kTaken,   // an entry of any kind is there already: another name may do
  kFailed,  // the folder is missing or read-only, the name too long...: no name will do
};

// Creates path as a new, empty file; fails if anything is there, a dangling link included.
std::expected<ReservedFile, ReserveError> reserve_file(const std::string& path);

// Removes the reserved file if path still names that very file (the same device and inode,
// a regular file): whatever has replaced it is left alone. True when removed.
bool remove_if_still_reserved(const ReservedFile& file);

}  // namespace tarvo::shell
