// Setting an unverified file aside on a file system without the no-replace rename. The
// test stands in for such a file system: it defines renameat2 and link itself, so the
// program's calls come here first (a definition in the executable wins over the C
// library's), answers renameat2's no-replace with EINVAL as such file systems do, and can
// put another file at the download's name at the moments that matter.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "downloads/unverified_file.hpp"

namespace {

bool rename_without_noreplace = false;
bool links_refused = false;
std::function<void()> on_rename_noreplace;      // before it answers EINVAL
std::function<void(const char*)> on_link_made;  // after a link to that new name

}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) noexcept {
  if (rename_without_noreplace && (flags & RENAME_NOREPLACE) != 0) {
    if (on_rename_noreplace) std::exchange(on_rename_noreplace, nullptr)();
    errno = EINVAL;
    return -1;
  }
  using Real = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat2"));
  return real(from_dir, from, to_dir, to, flags);
}

extern "C" int link(const char* from, const char* to) noexcept {
  if (links_refused) {
    errno = EPERM;
    return -1;
  }
  using Real = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "link"));
  const int result = real(from, to);
  if (result == 0 && on_link_made) on_link_made(to);
  return result;
}

namespace tarvo::app {

void PrintTo(const SetAside& aside, std::ostream* out) {
  *out << "{" << aside.path << ", " << (aside.moved ? "moved" : "not moved") << "}";
}

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

shell::FileIdentity identity_of(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::lstat(file.c_str(), &info), 0);
  return {info.st_dev, info.st_ino};
}

// When another program puts its own file at the download's name, whole, by a rename.
enum class Replaced { kNever, kBeforeTheMove, kOnceMarked };

TEST(SetAsideWithoutNoReplaceRename, MovesOnlyTheFileWrittenAndDeletesNothing) {
  struct Case {
    const char* what;
    Replaced replaced;
    bool first_name_taken;
    bool links;
    SetAside expected;       // names in the folder
    const char* left_there;  // what the download's name holds after
  };
  const Case cases[] = {
      {"moved under its marked name",
       Replaced::kNever,
       false,
       true,
       {"m.wav.no-verificado", true},
       nullptr},
      {"a taken name is never overwritten",
       Replaced::kNever,
       true,
       true,
       {"m.wav (1).no-verificado", true},
       nullptr},
      // Linked under the marked name, the old name unlinked: that took the new file too.
      {"a file that replaced it once it was marked is kept",
       Replaced::kOnceMarked,
       false,
       true,
       {"m.wav.no-verificado", true},
       "the user's"},
      {"a file that replaced it before it was moved is left alone",
       Replaced::kBeforeTheMove,
       false,
       true,
       {},
       "the user's"},
      {"without hard links either, the file stays",
       Replaced::kNever,
       false,
       false,
       {"m.wav", false},
       "written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string pattern = (fs::temp_directory_path() / "tarvo-move-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern, download = folder / "m.wav";
    std::ofstream(download) << "written";
    if (c.first_name_taken) std::ofstream(folder / "m.wav.no-verificado") << "taken";
    const auto replace = [&] {
      std::ofstream(folder / "new.wav") << "the user's";
      fs::rename(folder / "new.wav", download);
    };
    if (c.replaced == Replaced::kBeforeTheMove) on_rename_noreplace = replace;
    if (c.replaced == Replaced::kOnceMarked) {
      on_link_made = [&, done = false](const char* to) mutable {
        if (!done && std::string_view(to).ends_with(kUnverifiedSuffix)) replace(), done = true;
      };
    }
    rename_without_noreplace = true;
    links_refused = !c.links;
    const SetAside result = set_aside_unverified(download, identity_of(download));
    rename_without_noreplace = links_refused = false;
    on_rename_noreplace = nullptr;
    on_link_made = nullptr;

    const SetAside expected =
        c.expected.path.empty() ? SetAside{} : SetAside{folder / c.expected.path, c.expected.moved};
    EXPECT_EQ(result, expected);
    if (c.expected.moved) {
      EXPECT_EQ(read(result.path), "written");
    }
    if (c.first_name_taken) {
      EXPECT_EQ(read(folder / "m.wav.no-verificado"), "taken");
    }
    if (c.left_there) {
      EXPECT_EQ(read(download), c.left_there);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(download)));
    }
    // Nothing of the move is left behind in the folder.
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".tarvo-")) << entry.path();
    }
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace tarvo::app
