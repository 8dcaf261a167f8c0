#include "downloads/unverified_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/file_name.hpp"

namespace tarvo::app {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr int kMaxNumber = 999;

// "<name>.no-verificado" in folder for number 0, "<name> (<number>).no-verificado" after.
std::string marked_name(const std::string& folder, std::string_view name, int number) {
  const std::string counter = number == 0 ? "" : " (" + std::to_string(number) + ")";
  const std::size_t room = kMaxNameBytes - kUnverifiedSuffix.size() - counter.size();
  return folder + std::string(shell::cut_at_character(name, room)) + counter +
         std::string(kUnverifiedSuffix);
}

bool is_file(const std::string& path, shell::FileIdentity file) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
         shell::FileIdentity{now.st_dev, now.st_ino} == file;
}

// A file system without the no-replace rename (some network and FUSE ones) still links
// without replacing. Linking the file to its new name and then unlinking the old name would
// delete whatever replaced the file in between, so the file is first taken out of the way
// whole: renamed into a folder made for this move, where nothing else comes, then linked
// to a free name. The only name ever unlinked is its name in that folder, and only once the
// file has another.
SetAside set_aside_by_link(const std::string& path, shell::FileIdentity written,
                           const std::string& folder, std::string_view name) {
  std::string moving = folder + ".tarvo-XXXXXX";
  if (::mkdtemp(moving.data()) == nullptr) return {path, false};
  const std::string held = moving + "/f";
  const auto done = [&](SetAside result) {
    if (::unlink(held.c_str()) == 0 || errno == ENOENT) ::rmdir(moving.c_str());
    return result;
  };
  // Without hard links at all (FAT, say) the file could not be put back: it stays.
  if (::link(path.c_str(), held.c_str()) != 0 || ::unlink(held.c_str()) != 0 ||
      ::rename(path.c_str(), held.c_str()) != 0) {
    return done({path, false});
  }
  const bool ours = is_file(held, written);  // or one that replaced it a moment ago
  for (int number = 0; ours && number <= kMaxNumber; ++number) {
    const std::string target = marked_name(folder, name, number);
    if (::link(held.c_str(), target.c_str()) == 0) return done({target, true});
    if (errno != EEXIST) break;
  }
  // Back where it was. When another file has taken its name meanwhile, it stays where it
  // is now, and is said to be there.
  if (::link(held.c_str(), path.c_str()) == 0) {
    return done(ours ? SetAside{path, false} : SetAside{});
  }
  return {held, true};
}

}  // namespace

SetAside set_aside_unverified(const std::string& path, std::optional<shell::FileIdentity> written) {
  if (!written || !is_file(path, *written)) {
    return {};  // not the download's file any more: someone else's to keep
  }
  return set_aside_unverified_as(path, *written, path);
}

SetAside set_aside_unverified_as(const std::string& from, shell::FileIdentity written,
                                 const std::string& named_for) {
  const std::string folder(shell::folder_of(named_for));
  const std::string_view name = std::string_view(named_for).substr(folder.size());
  for (int number = 0; number <= kMaxNumber; ++number) {
    const std::string target = marked_name(folder, name, number);
    // Never over an existing entry, even one that appeared a moment ago.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return {target, true};
    }
    if (errno == EINVAL || errno == ENOSYS) return set_aside_by_link(from, written, folder, name);
    if (errno != EEXIST) break;
  }
  return {from, false};
}

}  // namespace tarvo::app
