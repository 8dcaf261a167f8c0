#include "shell/private_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace tarvo::shell {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Left by the program in a folder it looked through whole and found its own.
constexpr char kMark[] = ".verificada";

// A scratch home: data/ stands for XDG_DATA_HOME, old/ for the legacy folder in it.
class PrivateFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvo-folder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }

  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // What is in a folder, all the way down, but for the mark the program leaves in it.
  static std::set<std::string> listing(const fs::path& top) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (entry.path() == top / kMark) continue;
      names.insert(fs::relative(entry.path(), top).string());
    }
    return names;
  }
  static unsigned mode(const fs::path& folder) {
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  fs::path root_;
};

TEST_F(PrivateFolder, IsCreatedWithItsParentsForTheUserAlone) {
  const fs::path folder = root_ / "home/.local/share/es.tarvorecords.studios";
  ASSERT_TRUE(prepare_private_folder(folder, root_ / "home/.local/share/tarvo-studios"));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_FALSE(fs::exists(root_ / "home/.local/share/tarvo-studios"));
}

TEST_F(PrivateFolder, AnExistingFolderKeepsItsDataAndBecomesPrivate) {
  const fs::path folder = root_ / "app";
  write(folder / "cookies.sqlite", "galletas");
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(prepare_private_folder(folder, root_ / "legacy"));
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(read(folder / "cookies.sqlite"), "galletas");
}

TEST_F(PrivateFolder, TheLegacyFolderIsMovedOnceWithEverythingInIt) {
  const fs::path folder = root_ / "app", legacy = root_ / "legacy";
  write(legacy / "localstorage/https_app.tarvorecords.es_0.localstorage", "sesión");
  write(legacy / "storage/salt", "sal");
  ASSERT_TRUE(prepare_private_folder(folder, legacy));
  EXPECT_EQ(read(folder / "localstorage/https_app.tarvorecords.es_0.localstorage"), "sesión");
  EXPECT_EQ(read(folder / "storage/salt"), "sal");
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(mode(folder), 0700u);

  // A legacy folder made again later (by an older version run once more) stays where it is.
  write(legacy / "storage/salt", "otra");
  ASSERT_TRUE(prepare_private_folder(folder, legacy));
  EXPECT_EQ(read(folder / "storage/salt"), "sal");
  EXPECT_EQ(read(legacy / "storage/salt"), "otra");
}

TEST_F(PrivateFolder, OnlyARealLegacyFolderIsTaken) {
  const fs::path elsewhere = root_ / "elsewhere";
  write(elsewhere / "salt", "ajena");
  write(root_ / "file/legacy", "no es carpeta");
  fs::create_directory(root_ / "link");
  fs::create_directory_symlink(elsewhere, root_ / "link/legacy");
  for (const fs::path& legacy : {root_ / "link/legacy", root_ / "file/legacy"}) {
    SCOPED_TRACE(legacy);
    const fs::path folder = legacy.parent_path() / "app";
    ASSERT_TRUE(prepare_private_folder(folder, legacy));
    EXPECT_TRUE(listing(folder).empty());
    EXPECT_TRUE(fs::exists(fs::symlink_status(legacy)));
  }
  EXPECT_EQ(read(elsewhere / "salt"), "ajena");
}

// What was at the folder's name before, as the tests prepare it: each entry a path under
// the folder and how it is made. "app" is the folder itself.
struct Prepared {
  const char* what;
  std::function<void(const fs::path& folder, const fs::path& elsewhere)> make;
  bool needs_root = false;  // to give a file to another user
  bool taken = true;        // false: set aside beside it, and the folder starts empty
};

constexpr uid_t kAnotherUser = 65534;  // nobody

void give_away(const fs::path& path) {
  ASSERT_EQ(::lchown(path.c_str(), kAnotherUser, kAnotherUser), 0) << path;
}

// The folders of the user's that hold the sign-in: a 0777 folder, a link in it to a file
// elsewhere, another user's file: none of it is taken, and the file elsewhere is never
// written through it.
TEST_F(PrivateFolder, OnlyWhatTheProgramCouldHaveMadeIsTaken) {
  const auto cookies = [](const fs::path& folder) { write(folder / "cookies.sqlite", "galletas"); };
  const Prepared cases[] = {
      {"a private folder of the user's", [&](auto& f, auto&) { cookies(f); }},
      {"readable by others, not writable",
       [&](auto& f, auto&) {
         cookies(f);
         fs::permissions(f, fs::perms(0755));
       }},
      {"a folder inside writable by anyone, and a file",
       [&](auto& f, auto&) {
         write(f / "localstorage/s.localstorage", "sesión");
         fs::permissions(f / "localstorage", fs::perms::all);
         fs::permissions(f / "localstorage/s.localstorage", fs::perms(0666));
       }},
      {"writable by anyone",
       [&](auto& f, auto&) {
         cookies(f);
         fs::permissions(f, fs::perms::all);
       },
       false, false},
      {"writable by the group",
       [&](auto& f, auto&) {
         cookies(f);
         fs::permissions(f, fs::perms(0770));
       },
       false, false},
      {"the folder a link to one elsewhere",
       [&](auto& f, auto& e) {
         cookies(e);
         fs::create_directory_symlink(e, f);
       },
       false, false},
      {"cookies a link to a file elsewhere",
       [&](auto& f, auto& e) {
         write(e / "otro.sqlite", "ajeno");
         fs::create_directory(f);
         fs::create_symlink(e / "otro.sqlite", f / "cookies.sqlite");
       },
       false, false},
      {"a link deep inside",
       [&](auto& f, auto& e) {
         write(e / "otro", "ajeno");
         fs::create_directories(f / "storage/a/b");
         fs::create_directory_symlink(e, f / "storage/a/b/c");
       },
       false, false},
      {"a named pipe inside",
       [&](auto& f, auto&) {
         fs::create_directory(f);
         ASSERT_EQ(::mkfifo((f / "cookies.sqlite").c_str(), 0600), 0);
       },
       false, false},
      {"the folder another user's",
       [&](auto& f, auto&) {
         cookies(f);
         give_away(f);
       },
       true, false},
      {"cookies another user's",
       [&](auto& f, auto&) {
         cookies(f);
         give_away(f / "cookies.sqlite");
       },
       true, false},
      {"a folder inside another user's",
       [&](auto& f, auto&) {
         write(f / "storage/salt", "sal");
         give_away(f / "storage");
       },
       true, false},
  };
  for (const Prepared& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) {
      std::cout << "[ SKIPPED  ] " << c.what << ": only root can give a file to another user\n";
      continue;
    }
    const fs::path home = root_ / "case", folder = home / "app", elsewhere = home / "elsewhere";
    fs::create_directories(elsewhere);
    c.make(folder, elsewhere);
    const std::set<std::string> before = listing(folder), elsewhere_before = listing(elsewhere);

    ASSERT_TRUE(prepare_private_folder(folder, {}));
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(mode(folder), 0700u);
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(home)) {
      if (entry.path().filename().string().starts_with("app.apartada-")) aside.push_back(entry);
    }
    if (c.taken) {
      EXPECT_EQ(listing(folder), before);
      EXPECT_TRUE(aside.empty());
      // Nothing in it stays open to others.
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        EXPECT_EQ(mode(entry.path()) & 022, 0u) << entry.path();
        if (entry.is_directory()) {
          EXPECT_EQ(mode(entry.path()), 0700u) << entry.path();
        }
      }
    } else {
      EXPECT_TRUE(listing(folder).empty());
      EXPECT_EQ(aside.size(), 1u);
      // Set aside whole: a folder as it was, or the link inside the folder made for it.
      for (const fs::path& set_aside : aside) {
        const fs::path kept = fs::is_symlink(set_aside / "app") ? set_aside / "app" : set_aside;
        EXPECT_EQ(listing(kept), before);
      }
    }
    // Whatever was elsewhere is as it was.
    EXPECT_EQ(listing(elsewhere), elsewhere_before);
    if (fs::exists(elsewhere / "otro.sqlite")) {
      EXPECT_EQ(read(elsewhere / "otro.sqlite"), "ajeno");
    }
    fs::remove_all(home);
  }
}

// A folder looked through once is not looked through at the next start while nobody else
// could have changed anything in it. A link the user puts deep inside just before that start
// tells the two apart: a look through sets the folder aside, a start that trusts the mark
// keeps the link.
struct AfterALook {
  const char* what;
  std::function<void(const fs::path& folder, const fs::path& elsewhere)> then;
  bool looked_again;
  bool needs_root = false;
};

TEST_F(PrivateFolder, AFolderLookedThroughIsLookedThroughAgainOnlyWhenOthersCouldHaveWritten) {
  const AfterALook cases[] = {
      {"nothing else", [](auto&, auto&) {}, false},
      {"a file added right in the folder",
       [](auto& f, auto&) { write(f / "cookies.sqlite-journal", ""); }, true},
      {"a file added right in the folder, and a start that looked through it again",
       [](auto& f, auto&) {
         write(f / "cookies.sqlite-journal", "");
         ASSERT_TRUE(prepare_private_folder(f, {}));
       },
       false},
      {"the mark deleted (the cache emptied)", [](auto& f, auto&) { fs::remove(f / kMark); }, true},
      {"the folder opened to others, still so",
       [](auto& f, auto&) { fs::permissions(f, fs::perms(0755)); }, true},
      // Someone puts a link of theirs in while it is open to them; then the user, or an
      // earlier version of the program, makes it 0700 again: the mark is still the user's.
      {"the folder opened to anyone, a link put in, and made private again",
       [](auto& f, auto& e) {
         fs::permissions(f, fs::perms::all);
         fs::create_symlink(e / "otro.sqlite", f / "cookies.sqlite");
         fs::permissions(f, fs::perms::owner_all);
       },
       true},
      {"the folder made 0700 again, and nothing more",
       [](auto& f, auto&) { fs::permissions(f, fs::perms::owner_all); }, true},
      {"the mark given to another user", [](auto& f, auto&) { give_away(f / kMark); }, true, true},
      {"the mark linked from a folder elsewhere",
       [](auto& f, auto& e) { fs::create_hard_link(f / kMark, e / "marca"); }, true},
  };
  for (const AfterALook& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) {
      std::cout << "[ SKIPPED  ] " << c.what << ": only root can give a file to another user\n";
      continue;
    }
    const fs::path home = root_ / "case", folder = home / "app", elsewhere = home / "elsewhere";
    write(folder / "storage/salt", "sal");
    write(elsewhere / "otro.sqlite", "ajeno");
    ASSERT_TRUE(prepare_private_folder(folder, {}));
    c.then(folder, elsewhere);
    fs::create_directory_symlink(elsewhere, folder / "storage/mine");

    const auto again = prepare_private_folder(folder, {});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->set_aside.empty(), !c.looked_again) << again->reason;
    EXPECT_EQ(fs::is_symlink(folder / "storage/mine"), !c.looked_again);
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(read(elsewhere / "otro.sqlite"), "ajeno");
    fs::remove_all(home);
  }
}

TEST_F(PrivateFolder, ALegacyFolderSomeoneElseCouldWriteIsNotMoved) {
  const fs::path folder = root_ / "app", legacy = root_ / "legacy";
  write(legacy / "storage/salt", "sal");
  fs::permissions(legacy, fs::perms::all);
  ASSERT_TRUE(prepare_private_folder(folder, legacy));
  EXPECT_TRUE(listing(folder).empty());
  EXPECT_EQ(read(legacy / "storage/salt"), "sal");
}

TEST_F(PrivateFolder, AFolderThatCannotBeCreatedFailsNamingIt) {
  write(root_ / "data", "a file where XDG_DATA_HOME should be");
  write(root_ / "taken", "a file with the folder's name");
  for (const fs::path& folder : {root_ / "data/app", root_ / "taken"}) {
    SCOPED_TRACE(folder);
    const auto ready = prepare_private_folder(folder, {});
    ASSERT_FALSE(ready);
    EXPECT_THAT(ready.error(), HasSubstr(folder.string()));
  }
}

TEST_F(PrivateFolder, AFolderTheUserCannotWriteFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold root back";
  fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_exec);
  const auto ready = prepare_private_folder(root_ / "app", {});
  ASSERT_FALSE(ready);
  EXPECT_THAT(ready.error(), HasSubstr((root_ / "app").string()));
}

}  // namespace
}  // namespace tarvo::shell
