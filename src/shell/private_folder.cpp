#include "shell/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tarvo::shell {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivate = 0700;

Error cannot(const fs::path& folder, std::string_view what, int error) {
  return folder.string() + ": cannot " + std::string(what) + " (" + std::strerror(error) + ")";
}

// Only a real folder is moved: a link or a file of that name is not ours to take.
void move_legacy_once(const fs::path& folder, const fs::path& legacy) {
  std::error_code error;
  if (legacy.empty() || fs::symlink_status(folder, error).type() != fs::file_type::not_found)
    return;
  if (!fs::is_directory(fs::symlink_status(legacy, error))) return;
  // A rename moves everything at once or nothing: the engine never sees half a folder.
  fs::rename(legacy, folder, error);
}

}  // namespace

Result<> prepare_private_folder(const fs::path& folder, const fs::path& legacy) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);  // a failure shows in mkdir below
  move_legacy_once(folder, legacy);
  if (::mkdir(folder.c_str(), kPrivate) != 0 && errno != EEXIST) {
    return fail(cannot(folder, "create the folder", errno));
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return fail(cannot(folder, "read the folder", errno));
  if (!S_ISDIR(info.st_mode)) return fail(cannot(folder, "use a file as a folder", ENOTDIR));
  if ((info.st_mode & 07777) != kPrivate && ::chmod(folder.c_str(), kPrivate) != 0) {
    return fail(cannot(folder, "make the folder private", errno));
  }
  // A read-only file system or a folder of someone else's: the engine could not write.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return fail(cannot(folder, "write", errno));
  return {};
}

}  // namespace tarvo::shell
