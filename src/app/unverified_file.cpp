#include "app/unverified_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/file_name.hpp"

namespace tarvo::app {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr int kMaxNumber = 999;

// Moves from to to unless to exists; 0 or the errno of the failure.
int move_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link is just as safe.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  (void)::unlink(from.c_str());
  return 0;
}

}  // namespace

SetAside set_aside_unverified(const std::string& path, std::optional<shell::FileIdentity> written) {
  struct stat now {};
  if (!written || ::lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
      shell::FileIdentity{now.st_dev, now.st_ino} != *written) {
    return {};  // not the download's file any more: someone else's to keep
  }
  const std::string folder(shell::folder_of(path));
  const std::string_view name = std::string_view(path).substr(folder.size());
  for (int number = 0; number <= kMaxNumber; ++number) {
    const std::string counter = number == 0 ? "" : " (" + std::to_string(number) + ")";
    const std::size_t room = kMaxNameBytes - kUnverifiedSuffix.size() - counter.size();
    const std::string target = folder + std::string(shell::cut_at_character(name, room)) + counter +
                               std::string(kUnverifiedSuffix);
    // Never over an existing entry, even one that appeared a moment ago.
    const int error = move_without_replacing(path, target);
    if (error == 0) return {target, true};
    if (error != EEXIST) break;
  }
  return {path, false};
}

}  // namespace tarvo::app
