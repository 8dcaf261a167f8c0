#include "downloads/reserved_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo::shell {

std::expected<ReservedFile, ReserveError> reserve_file(const std::string& path) {
  // O_EXCL refuses any entry, links included, and O_NOFOLLOW says so where O_EXCL alone
  // would not be enough (a name that turns into a link meanwhile).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    return std::unexpected(errno == EEXIST || errno == ELOOP ? ReserveError::kTaken
                                                             : ReserveError::kFailed);
  }
  struct stat metadata {};
  const bool known = ::fstat(fd, &metadata) == 0;
  ::close(fd);
  if (!known) {
    ::unlink(path.c_str());
    return std::unexpected(ReserveError::kFailed);
  }
  return ReservedFile{path, metadata.st_dev, metadata.st_ino, metadata.st_ctim};
}

bool still_reserved(const ReservedFile& file) {
  struct stat metadata {};
  return ::lstat(file.path.c_str(), &metadata) == 0 && S_ISREG(metadata.st_mode) &&
         metadata.st_size == 0 && metadata.st_dev == file.device && metadata.st_ino == file.inode &&
         metadata.st_ctim.tv_sec == file.changed.tv_sec &&
         metadata.st_ctim.tv_nsec == file.changed.tv_nsec;
}

bool remove_if_still_reserved(const ReservedFile& file) {
  return still_reserved(file) && ::unlink(file.path.c_str()) == 0;
}

}  // namespace tarvo::shell
