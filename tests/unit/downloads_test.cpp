#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/downloads.hpp"
#include "app/unique_path.hpp"
#include "app/unverified_file.hpp"
#include "fake_shell.hpp"
#include "shell/file_name.hpp"
#include "url/unicode.hpp"

namespace tarvo::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A fresh temporary folder, removed afterwards.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-downloads-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void file(const std::string& name) const { std::ofstream(*this / name) << "x"; }

 private:
  std::string path_;
};

TEST(UniquePath, FindsTheFirstFreeName) {
  struct Case {
    const char* wanted;
    std::vector<std::string> existing;
    const char* expected;
  };
  std::vector<std::string> all_taken = {"x.pdf"};
  for (int n = 1; n <= 999; ++n) all_taken.push_back("x (" + std::to_string(n) + ").pdf");
  const Case cases[] = {
      {"song.wav", {}, "song.wav"},
      {"song.wav", {"song.wav"}, "song (1).wav"},
      {"song.wav", {"song.wav", "song (1).wav"}, "song (2).wav"},
      {"song.wav", {"song.wav", "song (2).wav"}, "song (1).wav"},
      {"song.wav", {"song (1).wav"}, "song.wav"},
      {"README", {"README"}, "README (1)"},
      {".env", {".env"}, ".env (1)"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
      {"take.", {"take."}, "take (1)."},
      {"x.pdf", all_taken, "x.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    Folder folder;
    for (const auto& name : c.existing) folder.file(name);
    EXPECT_EQ(unique_path(folder.path(), c.wanted), folder / c.expected);
  }
}

TEST(UniquePath, FoldersAreTakenAndDanglingLinksFree) {
  Folder folder;
  fs::create_directory(folder / "stems");
  fs::create_symlink(folder / "missing.wav", folder / "link.wav");
  EXPECT_EQ(unique_path(folder.path(), "stems"), folder / "stems (1)");
  EXPECT_EQ(unique_path(folder.path(), "link.wav"), folder / "link.wav");
  // Nothing is created, so asking twice gives the same answer.
  EXPECT_EQ(unique_path(folder.path(), "stems"), folder / "stems (1)");
}

TEST(UniquePath, AnyFailureToReadMetadataCountsAsFree) {
  Folder folder;
  folder.file("plain");
  // "plain" is a file, so nothing can be below it: the query fails and the name is free.
  EXPECT_EQ(unique_path(folder / "plain", "a.wav"), folder / "plain/a.wav");
}

TEST(UniquePath, JoinsWithOneSeparatorAndNamesTheNameless) {
  Folder folder;
  EXPECT_EQ(unique_path(folder.path() + "/", "a.wav"), folder / "a.wav");
  // "." and ".." are always taken: they have no stem, so the default one is used.
  EXPECT_EQ(unique_path(folder.path(), ".."), folder / "descarga (1)");
  // Whatever the caller counts as taken is skipped.
  const auto taken = [&](const std::string& path) { return path == folder / "a.wav"; };
  EXPECT_EQ(unique_path(folder.path(), "a.wav", taken), folder / "a (1).wav");
}

TEST(SafeFileName, KeepsTheFileInsideItsFolder) {
  const std::string long_name = std::string(300, 'a') + ".wav";
  const std::string long_accents = std::string(1, 'b') + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xc3\xa1";  // á
    return s;
  }();
  struct Case {
    std::string suggested;
    std::string expected;
  };
  const Case cases[] = {
      {"song.wav", "song.wav"},
      {"../../x", "x"},
      {"/etc/passwd", "passwd"},
      {"a\\..\\b.txt", "b.txt"},
      {std::string("a\0b.wav", 7), "a_b.wav"},
      {"line\nbreak.wav", "line_break.wav"},
      {"..", "descarga"},
      {"...", "descarga"},
      {"", "descarga"},
      {"dir/", "descarga"},
      {".env", ".env"},
      {"mezcla \xff.wav", "mezcla \xff.wav"},
      {long_name, std::string(236, 'a') + ".wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(shell::safe_file_name(c.suggested, "descarga"), c.expected);
  }
  const std::string cut = shell::safe_file_name(long_accents, "descarga");
  EXPECT_LE(cut.size(), shell::kMaxFileNameBytes);
  EXPECT_TRUE(url::is_valid_utf8(cut));
}

TEST(ProposedDestination, NumbersBeforeTheFirstDotWithoutLimit) {
  Folder folder;
  folder.file("archive.tar.gz");
  folder.file("archive (1).tar.gz");
  EXPECT_EQ(shell::proposed_destination(folder.path(), "archive.tar.gz", "descarga"),
            folder / "archive (2).tar.gz");
  for (int n = 0; n <= 1000; ++n) folder.file(n == 0 ? "x.pdf" : "x (" + std::to_string(n) + ").pdf");
  EXPECT_EQ(shell::proposed_destination(folder.path(), "x.pdf", "descarga"), folder / "x (1001).pdf");
  EXPECT_EQ(shell::proposed_destination(folder.path(), "../x/..", "descarga"), folder / "descarga");
  EXPECT_EQ(shell::proposed_destination("", "a.wav", "descarga"), "a.wav");  // no folder at all
}

TEST(SetAsideUnverified, KeepsTheBytesUnderAMarkedNameThatOverwritesNothing) {
  Folder folder;
  std::ofstream(folder / "m.wav") << "bytes";
  folder.file("m.wav.no-verificado");
  EXPECT_EQ(set_aside_unverified(folder / "m.wav"), folder / "m.wav (1).no-verificado");
  EXPECT_FALSE(fs::exists(folder / "m.wav"));
  std::string kept;
  std::ifstream(folder / "m.wav (1).no-verificado") >> kept;
  EXPECT_EQ(kept, "bytes");

  // A name at the file system's limit is shortened, never inside a character.
  std::string long_name;
  while (long_name.size() < 250) long_name += "\xc3\xa1";  // á
  folder.file(long_name);
  const std::string moved = set_aside_unverified(folder / long_name);
  const std::string name = moved.substr(folder.path().size() + 1);
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with(".no-verificado"));
  EXPECT_TRUE(url::is_valid_utf8(name));
  EXPECT_TRUE(fs::exists(moved));

  // Gone already: nothing to keep.
  EXPECT_EQ(set_aside_unverified(folder / "missing.wav"), "");
}

TEST(DownloadFileName, TakesTheLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/d/mix.wav", "mix.wav"}, {"mix.wav", "mix.wav"}, {"/d/stems/", "stems"},
      {"/", "descarga"},         {"", "descarga"},       {"/d/.", "descarga"},
      {"/d/..", "descarga"},     {"/d/\xff.wav", "descarga"},
  };
  for (const auto& [proposed, expected] : cases) {
    SCOPED_TRACE(proposed);
    EXPECT_EQ(download_file_name(proposed), expected);
  }
}

// The hook against the recording fake, with a real Downloads folder.
struct DownloadHook : ::testing::Test {
  Folder downloads;
  fakes::ShellLog log;
  fakes::FakeLauncher launcher{log};
  DownloadsInProgress in_progress;

  void SetUp() override { launcher.downloads = downloads.path(); }

  std::string request(std::uint64_t id, std::string proposed) {
    shell::DownloadEvent event{shell::DownloadEvent::Kind::kRequested, id, {}, std::move(proposed)};
    EXPECT_TRUE(handle_download(in_progress, launcher, event));
    return event.destination;
  }
  // By default the user is looking at the window.
  void finish(std::uint64_t id, bool success, std::string written = "",
              shell::DownloadFailure failure = shell::DownloadFailure::kNone, bool focused = true) {
    shell::DownloadEvent event{shell::DownloadEvent::Kind::kFinished, id, {}, std::move(written),
                               success};
    event.failure = success ? shell::DownloadFailure::kNone : failure;
    event.window_focused = focused;
    EXPECT_TRUE(handle_download(in_progress, launcher, event));
  }
  void finish_unseen(std::uint64_t id) {
    finish(id, true, "", shell::DownloadFailure::kNone, false);
  }
  void fail(std::uint64_t id, shell::DownloadFailure failure) { finish(id, false, "", failure); }
};

TEST_F(DownloadHook, NamesTheFileFromTheProposalInsideDownloads) {
  EXPECT_EQ(request(1, "/elsewhere/mix.wav"), downloads / "mix.wav");
  EXPECT_EQ(request(2, "/"), downloads / "descarga");
  EXPECT_EQ(request(3, "/elsewhere/\xff\xfe.wav"), downloads / "descarga (1)");  // 2 is under way
  EXPECT_EQ(request(4, "bare.wav"), downloads / "bare.wav");
}

TEST_F(DownloadHook, WithoutADownloadsFolderTheProposalStandsAndIsRevealed) {
  launcher.downloads.clear();
  EXPECT_EQ(request(1, "/work/mix.wav"), "/work/mix.wav");
  finish(1, true, "/work/mix.wav");
  EXPECT_THAT(log.revealed, ElementsAre("/work/mix.wav"));
}

TEST_F(DownloadHook, AFailedDownloadRevealsNothingAndIsTold) {
  request(1, "/x/mix.wav");
  fail(1, shell::DownloadFailure::kConnection);
  finish(7, true);  // never requested: nothing to reveal
  EXPECT_THAT(log.revealed, IsEmpty());
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].title, "Descarga fallida");
  EXPECT_EQ(log.notices[0].body, "«mix.wav»: se perdió la conexión con el servidor.");
  EXPECT_FALSE(log.notices[0].on_activated);
}

TEST_F(DownloadHook, WhileTheUserLooksTheFileIsRevealedAndNothingIsPosted) {
  request(1, "/x/mix.wav");
  finish(1, true);
  EXPECT_THAT(log.revealed, ElementsAre(downloads / "mix.wav"));
  EXPECT_THAT(log.notices, IsEmpty());
}

TEST_F(DownloadHook, UnseenCompletionIsPostedAndItsActivationRevealsTheFile) {
  request(1, "/x/mix.wav");
  finish_unseen(1);
  EXPECT_THAT(log.revealed, IsEmpty());  // no file manager thrown at a user elsewhere
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].title, "Descarga completada");
  EXPECT_EQ(log.notices[0].body, "mix.wav");
  ASSERT_TRUE(log.notices[0].on_activated);
  log.notices[0].on_activated();
  EXPECT_THAT(log.revealed, ElementsAre(downloads / "mix.wav"));
}

TEST_F(DownloadHook, ADigestMismatchSetsTheBytesAsideUnrevealedAndIsTold) {
  const std::string path = request(1, "/x/master.wav");
  std::ofstream(path) << "not what the server declared";
  finish(1, false, path, shell::DownloadFailure::kDigestMismatch);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(downloads / "master.wav.no-verificado"));
  EXPECT_THAT(log.revealed, IsEmpty());
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].body,
            "«master.wav»: su contenido no coincide con el que declaró el servidor. Se ha "
            "guardado aparte como «master.wav.no-verificado».");
}

TEST_F(DownloadHook, OverlappingDownloadsAreToldOnceWhenTheLastEnds) {
  for (std::uint64_t id = 1; id <= 20; ++id) request(id, "/x/stem" + std::to_string(id) + ".wav");
  for (std::uint64_t id = 1; id <= 19; ++id) finish_unseen(id);
  EXPECT_THAT(log.notices, IsEmpty());
  finish_unseen(20);
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].title, "20 archivos descargados");
  // A download started after the batch ended is a batch of its own.
  request(21, "/x/late.wav");
  fail(21, shell::DownloadFailure::kDiskFull);
  ASSERT_EQ(log.notices.size(), 2u);
  EXPECT_EQ(log.notices[1].body, "«late.wav»: no queda espacio en el disco.");
}

TEST_F(DownloadHook, OverlappingDownloadsGetTheirOwnNamesAndRevealTheirOwnFiles) {
  const std::string a = request(1, "/x/song.wav");
  const std::string b = request(2, "/x/song.wav");  // before a's file exists
  EXPECT_EQ(a, downloads / "song.wav");
  EXPECT_EQ(b, downloads / "song (1).wav");
  finish(1, true);
  finish(2, true);
  EXPECT_THAT(log.revealed, ElementsAre(a, b));
  // Once both are done, their names count only if the files exist.
  EXPECT_EQ(request(3, "/x/song.wav"), downloads / "song.wav");
}

TEST_F(DownloadHook, WithEveryNumberedNameTakenTheShellsOwnFreeNameStands) {
  downloads.file("x.pdf");
  for (int n = 1; n <= 999; ++n) downloads.file("x (" + std::to_string(n) + ").pdf");
  EXPECT_EQ(request(1, downloads / "x (1000).pdf"), downloads / "x (1000).pdf");
}

TEST_F(DownloadHook, AMissingDownloadsFolderIsNotCreated) {
  launcher.downloads = downloads / "gone";
  EXPECT_EQ(request(1, "/x/a.wav"), downloads / "gone/a.wav");
  EXPECT_FALSE(fs::exists(downloads / "gone"));
}

TEST_F(DownloadHook, AMissingFileManagerIsIgnored) {
  launcher.missing_opener = true;
  request(1, "/x/a.wav");
  finish(1, true);
  EXPECT_THAT(log.revealed, ElementsAre(downloads / "a.wav"));
}

}  // namespace
}  // namespace tarvo::app
