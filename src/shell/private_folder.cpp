#include "shell/private_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace tarvo::shell {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivate = 0700;
constexpr mode_t kWrittenByOthers = S_IWGRP | S_IWOTH;
// The engine's own folders go five or six deep; anything far deeper was not made by it.
constexpr int kMaxDepth = 32;
// Left in a folder once a whole look through it found nothing wrong, holding the folder's
// status change time at that moment.
constexpr char kVerified[] = ".verificada";

Error cannot(const fs::path& folder, std::string_view what, int error) {
  return folder.string() + ": cannot " + std::string(what) + " (" + std::strerror(error) + ")";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_folder(int at, const char* path) {
  return ::openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_users(const struct stat& info) { return info.st_uid == ::geteuid(); }

// Why the folder open as dir, at path under, could not have been made by the program, or
// empty when it could. Its mode is made private first, so that nobody else adds anything while it
// is looked through; then everything in it is checked, without following links.
std::string not_the_programs(int dir, const std::string& under, int depth) {
  struct stat info {};
  if (::fstat(dir, &info) != 0) return under + " cannot be read";
  if (!is_users(info)) return under + " belongs to another user";
  // Anyone could have put anything in a folder others may write, and could still be at it
  // while it is looked through. Below one they cannot write, whatever they put in a folder
  // inside that they could write is theirs, and is found by its owner.
  if (depth == 0 && (info.st_mode & kWrittenByOthers) != 0) {
    return under + " may be written by others";
  }
  if ((info.st_mode & 07777) != kPrivate && ::fchmod(dir, kPrivate) != 0) {
    return under + " cannot be made private";
  }
  const int listed = ::dup(dir);
  std::unique_ptr<DIR, int (*)(DIR*)> listing(listed < 0 ? nullptr : ::fdopendir(listed),
                                              ::closedir);
  if (!listing) {
    if (listed >= 0) ::close(listed);
    return under + " cannot be read";
  }
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = under + "/" + std::string(name);
    struct stat item {};
    if (::fstatat(dir, entry->d_name, &item, AT_SYMLINK_NOFOLLOW) != 0)
      return path + " cannot be read";
    if (S_ISDIR(item.st_mode)) {
      if (depth >= kMaxDepth) return path + " lies too deep";
      const Descriptor inner(open_folder(dir, entry->d_name));
      if (inner.get() < 0) return path + " cannot be opened";
      if (auto why = not_the_programs(inner.get(), path, depth + 1); !why.empty()) return why;
    } else if (!S_ISREG(item.st_mode)) {
      return path + (S_ISLNK(item.st_mode) ? " is a symbolic link" : " is not a file");
    } else if (!is_users(item)) {
      return path + " belongs to another user";
    } else if ((item.st_mode & kWrittenByOthers) != 0 &&
               ::fchmodat(dir, entry->d_name, item.st_mode & 07777 & ~kWrittenByOthers, 0) != 0) {
      return path + " cannot be made private";
    }
  }
  return {};
}

// The folder's status change time, which every chmod, and every entry added, removed or
// renamed in it, moves on, and which nobody can set back.
std::string status_changed(const struct stat& info) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%09ld\n", static_cast<long long>(info.st_ctim.tv_sec),
                info.st_ctim.tv_nsec);
  return text;
}

// Whether the folder open as dir was looked through whole, and found the program's, with
// nothing changed in it since that could have let anyone else in. Only the user can write in
// a folder of the user's with mode 0700, and only the user can write in the folders it
// holds, all 0700 once looked through; so what was found then holds until the folder's
// mode changes or its entries do, and either moves its status change time on. The mark must
// be the user's own and nobody else's to write: someone could leave one of theirs, or a link
// to a file of the user's they may write, while the folder was open to them.
bool verified_earlier(int dir) {
  struct stat folder {};
  struct stat mark {};
  if (::fstat(dir, &folder) != 0 || !is_users(folder) || (folder.st_mode & 07777) != kPrivate ||
      ::fstatat(dir, kVerified, &mark, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(mark.st_mode) ||
      !is_users(mark) || mark.st_nlink != 1 || (mark.st_mode & 077) != 0) {
    return false;
  }
  const Descriptor file(::openat(dir, kVerified, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  char text[48];
  const ssize_t length = file.get() < 0 ? -1 : ::read(file.get(), text, sizeof text);
  return length > 0 && std::string_view(text, length) == status_changed(folder);
}

// Marks the folder open as dir as looked through, after a look that found nothing wrong. A
// mark that cannot be left only means the next start looks through it again.
void mark_verified(int dir) {
  ::unlinkat(dir, kVerified, 0);  // an outdated mark: this one is made afresh, never reused
  const Descriptor file(
      ::openat(dir, kVerified, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat folder {};
  // Read once the mark is in: making it moved the time on.
  if (file.get() < 0 || ::fstat(dir, &folder) != 0) return;
  const std::string text = status_changed(folder);
  if (::write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    ::unlinkat(dir, kVerified, 0);
  }
}

// Moves whatever is at folder to a new name beside it, "<folder>.apartada-XXXXXX", made
// fresh so that nothing is overwritten: a folder takes the place of the empty one made for
// it, anything else goes inside that one. Moved within its parent, a folder of another
// user's moves too.
Result<std::string> set_aside(const fs::path& folder) {
  std::string aside = folder.string() + ".apartada-XXXXXX";
  if (::mkdtemp(aside.data()) == nullptr)
    return fail(cannot(folder, "set the folder aside", errno));
  struct stat entry {};
  const bool is_folder = ::lstat(folder.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
  const fs::path to = is_folder ? fs::path(aside) : fs::path(aside) / folder.filename();
  if (::rename(folder.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::rmdir(aside.c_str());
    return fail(cannot(folder, "set the folder aside", error));
  }
  return aside;
}

// Only a real folder of the user's is moved: a link, a file of that name or a folder
// someone else prepared is not ours to take.
void move_legacy_once(const fs::path& folder, const fs::path& legacy) {
  struct stat info {};
  if (legacy.empty() || ::lstat(folder.c_str(), &info) == 0 || errno != ENOENT) return;
  if (::lstat(legacy.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !is_users(info) ||
      (info.st_mode & kWrittenByOthers) != 0) {
    return;
  }
  // A rename moves everything at once or nothing: the engine never sees half a folder.
  ::rename(legacy.c_str(), folder.c_str());
}

}  // namespace

Result<PreparedFolder> prepare_private_folder(const fs::path& folder, const fs::path& legacy) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);  // a failure shows in mkdir below
  move_legacy_once(folder, legacy);
  PreparedFolder prepared;
  // A folder set aside is made again, once: one not the program's even then is a fight
  // with whoever makes it, not a folder to use.
  for (int attempt = 0;; ++attempt) {
    if (::mkdir(folder.c_str(), kPrivate) != 0 && errno != EEXIST) {
      return fail(cannot(folder, "create the folder", errno));
    }
    const Descriptor dir(open_folder(AT_FDCWD, folder.c_str()));
    std::string why;
    if (dir.get() >= 0) {
      if (verified_earlier(dir.get())) break;
      why = not_the_programs(dir.get(), folder.string(), 0);
      if (why.empty()) mark_verified(dir.get());
    } else {
      const int opening = errno;
      struct stat entry {};
      if (::lstat(folder.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
        if (opening == ENOTDIR) return fail(cannot(folder, "use a file as a folder", ENOTDIR));
        return fail(cannot(folder, "open the folder", opening));
      }
      why = folder.string() + " is a symbolic link";
    }
    if (why.empty()) break;
    if (attempt > 0) return fail(folder.string() + ": cannot start afresh: " + why);
    auto aside = set_aside(folder);
    if (!aside) return fail(aside.error());
    prepared = {*aside, why};
  }
  // A read-only file system or a folder of someone else's: the engine could not write.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return fail(cannot(folder, "write", errno));
  return prepared;
}

}  // namespace tarvo::shell
