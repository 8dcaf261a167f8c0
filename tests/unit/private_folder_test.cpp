#include "shell/private_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tarvo::shell {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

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
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(fs::symlink_status(legacy)));
  }
  EXPECT_EQ(read(elsewhere / "salt"), "ajena");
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
