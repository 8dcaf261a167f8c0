#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "downloads/download_hook.hpp"
#include "downloads/link_download.hpp"
#include "downloads/reserved_file.hpp"
#include "downloads/unique_path.hpp"
#include "downloads/unverified_file.hpp"
#include "fake_shell.hpp"
#include "shell/file_name.hpp"
#include "url/unicode.hpp"

namespace tarvo::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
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
  std::string read(const std::string& name) const {
    std::ifstream in(*this / name);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::string path_;
};

// The file at path as it is now, as the shell records it when the engine finishes.
std::optional<shell::FileIdentity> identity_of(const std::string& path) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0) return std::nullopt;
  return shell::FileIdentity{now.st_dev, now.st_ino};
}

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

TEST(UniquePath, FoldersAndLinksAreTakenEvenDangling) {
  Folder folder;
  fs::create_directory(folder / "stems");
  fs::create_symlink(folder / "missing.wav", folder / "link.wav");
  EXPECT_EQ(unique_path(folder.path(), "stems"), folder / "stems (1)");
  EXPECT_EQ(unique_path(folder.path(), "link.wav"), folder / "link (1).wav");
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
      {long_name, std::string(233, 'a') + ".wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(shell::safe_file_name(c.suggested, "descarga"), c.expected);
  }
  const std::string cut = shell::safe_file_name(long_accents, "descarga");
  EXPECT_LE(cut.size(), shell::kMaxFileNameBytes);
  EXPECT_TRUE(url::is_valid_utf8(cut));
}

// The engine writes into the name followed by ".wkdownload": a long name, numbered as far as
// " (1000)", must leave room for that under the file system's 255 bytes.
TEST(SafeFileName, LongNamesStayWithinTheLimitOnceNumberedAndPartial) {
  const auto repeat = [](std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const std::string suggestions[] = {
      repeat("a", 300) + ".wav",
      repeat("a", 244),                          // saved as it came before the numbering
      repeat("\xc3\xa1", 150) + ".flac",         // á, two bytes
      repeat("\xe2\x99\xaa", 100) + ".wav",      // ♪, three bytes
      repeat("\xf0\x9f\x8e\xb5", 70),            // 🎵, four bytes, no extension
      repeat("b", 250) + "." + repeat("x", 20),  // an extension too long to keep
  };
  for (const std::string& suggested : suggestions) {
    SCOPED_TRACE(suggested.size());
    const std::string name = shell::safe_file_name(suggested, "descarga");
    EXPECT_TRUE(url::is_valid_utf8(name));
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    EXPECT_LE((stem + " (1000)" + extension + std::string(shell::kPartialSuffix)).size(), 255u);
  }
}

TEST(ProposedDestination, NumbersBeforeTheFirstDotWithoutLimit) {
  Folder folder;
  folder.file("archive.tar.gz");
  folder.file("archive (1).tar.gz");
  EXPECT_EQ(shell::proposed_destination(folder.path(), "archive.tar.gz", "descarga"),
            folder / "archive (2).tar.gz");
  for (int n = 0; n <= 1000; ++n)
    folder.file(n == 0 ? "x.pdf" : "x (" + std::to_string(n) + ").pdf");
  EXPECT_EQ(shell::proposed_destination(folder.path(), "x.pdf", "descarga"),
            folder / "x (1001).pdf");
  EXPECT_EQ(shell::proposed_destination(folder.path(), "../x/..", "descarga"), folder / "descarga");
  EXPECT_EQ(shell::proposed_destination("", "a.wav", "descarga"), "a.wav");  // no folder at all
}

SetAside moved_to(std::string path) { return {std::move(path), true}; }

TEST(SetAsideUnverified, KeepsTheBytesUnderAMarkedNameThatOverwritesNothing) {
  Folder folder;
  std::ofstream(folder / "m.wav") << "bytes";
  folder.file("m.wav.no-verificado");
  const auto set_aside = [](const std::string& path) {
    return set_aside_unverified(path, identity_of(path));
  };
  EXPECT_EQ(set_aside(folder / "m.wav"), moved_to(folder / "m.wav (1).no-verificado"));
  EXPECT_FALSE(fs::exists(folder / "m.wav"));
  std::string kept;
  std::ifstream(folder / "m.wav (1).no-verificado") >> kept;
  EXPECT_EQ(kept, "bytes");

  // A name at the file system's limit is shortened, never inside a character.
  std::string long_name;
  while (long_name.size() < 250) long_name += "\xc3\xa1";  // á
  folder.file(long_name);
  const std::string moved = set_aside(folder / long_name).path;
  const std::string name = moved.substr(folder.path().size() + 1);
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with(".no-verificado"));
  EXPECT_TRUE(url::is_valid_utf8(name));
  EXPECT_TRUE(fs::exists(moved));

  // Gone already: nothing to keep.
  EXPECT_EQ(set_aside(folder / "missing.wav"), SetAside{});
}

TEST(SetAsideUnverified, TouchesNothingButTheFileWrittenAndNeverDeletes) {
  Folder folder;
  // Another file took the name after the download wrote it: it is not the download's.
  std::ofstream(folder / "m.wav") << "written";
  const auto written = identity_of(folder / "m.wav");
  fs::rename(folder / "m.wav", folder / "elsewhere.wav");
  std::ofstream(folder / "m.wav") << "the user's";
  EXPECT_EQ(set_aside_unverified(folder / "m.wav", written), SetAside{});
  EXPECT_EQ(folder.read("m.wav"), "the user's");
  EXPECT_EQ(set_aside_unverified(folder / "m.wav", std::nullopt), SetAside{});
  EXPECT_EQ(folder.read("m.wav"), "the user's");

  // Every marked name taken: the file cannot be moved, and stays where it is.
  for (int number = 0; number <= 999; ++number) {
    folder.file(number == 0 ? "m.wav.no-verificado"
                            : "m.wav (" + std::to_string(number) + ").no-verificado");
  }
  EXPECT_EQ(set_aside_unverified(folder / "m.wav", identity_of(folder / "m.wav")),
            (SetAside{folder / "m.wav", false}));
  EXPECT_EQ(folder.read("m.wav"), "the user's");
}

TEST(DownloadFileName, TakesTheLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/d/mix.wav", "mix.wav"}, {"mix.wav", "mix.wav"},
      {"/d/stems/", "stems"},    {"/", "descarga"},
      {"", "descarga"},          {"/d/.", "descarga"},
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
  std::chrono::steady_clock::time_point now{};
  DownloadsInProgress in_progress{[this] { return now; }};

  void SetUp() override { launcher.downloads = downloads.path(); }

  // The destination the hook chose, which it has reserved; "" when it cancels the download.
  std::string request(std::uint64_t id, std::string proposed) {
    shell::DownloadEvent event{shell::DownloadEvent::Kind::kRequested, id, {}, std::move(proposed)};
    if (!handle_download(in_progress, launcher, event)) return "";
    EXPECT_TRUE(event.reserved);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(event.destination)));
    EXPECT_EQ(fs::file_size(event.destination), 0u);
    return event.destination;
  }
  // By default the user is looking at the window. Returns where the hook says the file
  // is now.
  std::string finish(std::uint64_t id, bool success, std::string written = "",
                     shell::DownloadFailure failure = shell::DownloadFailure::kNone,
                     bool focused = true) {
    shell::DownloadEvent event{
        shell::DownloadEvent::Kind::kFinished, id, {}, std::move(written), success};
    event.failure = success ? shell::DownloadFailure::kNone : failure;
    event.window_focused = focused;
    if (!event.destination.empty()) event.written = identity_of(event.destination);
    now += DownloadBatches::kTogether;  // no download joins its batch any more
    EXPECT_TRUE(handle_download(in_progress, launcher, event));
    return event.destination;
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
  Folder working;
  EXPECT_EQ(request(1, working / "mix.wav"), working / "mix.wav");
  finish(1, true, working / "mix.wav");
  EXPECT_THAT(log.revealed, ElementsAre(working / "mix.wav"));
}

TEST_F(DownloadHook, AFailedDownloadRevealsNothingAndTakesAwayOnlyItsOwnFile) {
  const std::string unwritten = request(1, "/x/mix.wav");
  const std::string replaced = request(2, "/x/mix.wav");
  // Something else has taken the second one's place: it is not the download's to remove.
  fs::remove(replaced);
  std::ofstream(replaced) << "someone else's";
  finish(1, false);
  finish(2, false);
  finish(7, true);  // never requested: nothing to reveal
  EXPECT_THAT(log.revealed, IsEmpty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(unwritten)));
  EXPECT_EQ(fs::file_size(replaced), 14u);
}

// Whatever the Downloads folder already holds under the name is left exactly as it was:
// the engine deletes its destination when it cannot create it, so a download must never
// be pointed at an existing entry.
TEST_F(DownloadHook, AnyEntryAlreadyThereIsLeftIntactAndTheNameNumbered) {
  struct Case {
    const char* entry;
    std::function<void(const std::string& path)> make;
  };
  const std::string outside = downloads / "elsewhere.wav";
  std::ofstream(outside) << "elsewhere";
  const Case cases[] = {
      {"file", [](const std::string& p) { std::ofstream(p) << "older"; }},
      {"empty file", [](const std::string& p) { std::ofstream{p}; }},
      {"folder", [](const std::string& p) { fs::create_directory(p); }},
      {"link to a file", [&](const std::string& p) { fs::create_symlink(outside, p); }},
      {"dangling link", [](const std::string& p) { fs::create_symlink("/media/usb/song.wav", p); }},
      {"link to itself", [](const std::string& p) { fs::create_symlink(p, p); }},
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"the engine's partial file",
       [](const std::string& p) { std::ofstream(p + ".wkdownload") << "part"; }},
      {"a replaced partial file",
       [](const std::string& p) { std::ofstream(p + ".wkdownload~") << "old"; }},
  };
  std::uint64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string song = downloads / "song.wav";
    c.make(song);
    const auto listing = [&] {
      std::vector<std::string> entries;
      for (const auto& e : fs::directory_iterator(downloads.path())) {
        const auto status = fs::symlink_status(e.path());
        std::string line =
            e.path().filename().string() + " " + std::to_string(static_cast<int>(status.type()));
        if (fs::is_symlink(status)) line += " -> " + fs::read_symlink(e.path()).string();
        if (fs::is_regular_file(status)) {
          std::ifstream in(e.path());
          line += " " + std::string(std::istreambuf_iterator<char>(in), {});
        }
        entries.push_back(line);
      }
      std::sort(entries.begin(), entries.end());
      return entries;
    };
    const auto before = listing();
    const std::string chosen = request(++id, "/x/song.wav");
    EXPECT_EQ(chosen, downloads / "song (1).wav");
    finish(id, false);  // nothing written: the reserved file goes, the rest stays
    EXPECT_EQ(listing(), before);
    for (const char* name : {"song.wav", "song.wav.wkdownload", "song.wav.wkdownload~"}) {
      fs::remove(downloads / name);
    }
  }
}

// The engine writes into the name followed by ".wkdownload" (11 more bytes): a long name
// numbered " (10)" must still leave room for that.
TEST_F(DownloadHook, ALongNumberedNameLeavesRoomForThePartialFile) {
  const std::string name = shell::safe_file_name(std::string(300, 'm') + ".wav", "descarga");
  downloads.file(name);
  const std::string stem = name.substr(0, name.size() - 4);
  for (int n = 1; n <= 9; ++n) downloads.file(stem + " (" + std::to_string(n) + ").wav");
  const std::string chosen = request(1, "/x/" + name);
  EXPECT_EQ(chosen, downloads / (stem + " (10).wav"));
  EXPECT_TRUE(shell::reserve_file(chosen + std::string(shell::kPartialSuffix)).has_value());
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

TEST_F(DownloadHook, AFailureThatCanBeAskedForAgainOffersItAndACancelDoesNot) {
  int asked_again = 0;
  const auto fail_retriable = [&](std::uint64_t id, shell::DownloadFailure failure) {
    shell::DownloadEvent event{shell::DownloadEvent::Kind::kFinished, id, {}, "", false};
    event.failure = failure;
    event.retry = [&asked_again] { ++asked_again; };
    now += DownloadBatches::kTogether;
    handle_download(in_progress, launcher, event);
  };
  request(1, "/x/a.wav");
  request(2, "/x/b.wav");
  fail_retriable(1, shell::DownloadFailure::kConnection);
  fail_retriable(2, shell::DownloadFailure::kServer);
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].title, "Fallaron las 2 descargas");
  EXPECT_EQ(log.notices[0].action_label, "Reintentar");
  ASSERT_TRUE(log.notices[0].on_activated);
  log.notices[0].on_activated();
  EXPECT_EQ(asked_again, 2);  // the whole batch, each once

  request(3, "/x/c.wav");
  fail_retriable(3, shell::DownloadFailure::kCancelled);
  EXPECT_EQ(log.notices.size(), 1u);  // a cancel is not told, nor offered again
}

TEST_F(DownloadHook, ADownloadOfAnEarlierRunKeepsItsNameOnlyWhileItsEmptyFileIsThere) {
  const auto resume = [&](std::uint64_t id, const std::string& path,
                          std::optional<shell::ReservedFile> reservation) {
    shell::DownloadEvent event{shell::DownloadEvent::Kind::kResumed, id, {}, path};
    event.reservation = std::move(reservation);
    const bool go = handle_download(in_progress, launcher, event);
    EXPECT_TRUE(go);
    EXPECT_TRUE(event.reservation);
    if (event.reservation) {
      EXPECT_TRUE(shell::still_reserved(*event.reservation));
    }
    return event.destination;
  };
  auto kept = shell::reserve_file(downloads / "master.wav");
  ASSERT_TRUE(kept);
  EXPECT_EQ(resume(1, kept->path, *kept), downloads / "master.wav");
  // Its name is held for it: a new download of that name is numbered.
  EXPECT_EQ(request(2, "/x/master.wav"), downloads / "master (1).wav");

  // The user put a file of their own there meanwhile: it is left, and another name taken.
  auto replaced = shell::reserve_file(downloads / "mix.wav");
  ASSERT_TRUE(replaced);
  std::ofstream(replaced->path) << "the user's";
  EXPECT_EQ(resume(3, replaced->path, *replaced), downloads / "mix (1).wav");
  EXPECT_EQ(downloads.read("mix.wav"), "the user's");
  // Gone altogether: the name is free again and taken anew.
  auto gone = shell::reserve_file(downloads / "stem.wav");
  ASSERT_TRUE(gone);
  fs::remove(gone->path);
  EXPECT_EQ(resume(4, gone->path, *gone), downloads / "stem.wav");

  for (const std::uint64_t other : {2, 3, 4}) fail(other, shell::DownloadFailure::kCancelled);
  finish(1, true, downloads / "master.wav");
  EXPECT_THAT(log.revealed, ElementsAre(downloads / "master.wav"));
}

TEST_F(DownloadHook, ADownloadThatStartsOverIsToldOnce) {
  shell::DownloadEvent event{shell::DownloadEvent::Kind::kRestarted, 1, {}, downloads / "x.wav"};
  EXPECT_TRUE(handle_download(in_progress, launcher, event));
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].title, "Descarga reiniciada");
  EXPECT_EQ(log.notices[0].body,
            "«x.wav»: el servidor no permite continuar donde se cortó; empieza de nuevo desde "
            "el principio.");
}

TEST_F(DownloadHook, WhileTheUserLooksTheFileIsRevealedAndNothingIsPosted) {
  request(1, "/x/mix.wav");
  finish(1, true);
  EXPECT_THAT(log.revealed, ElementsAre(downloads / "mix.wav"));
  EXPECT_THAT(log.notices, IsEmpty());
}

TEST_F(DownloadHook, UnseenCompletionIsRevealedAndPostedAndItsActivationRevealsTheFileAgain) {
  request(1, "/x/mix.wav");
  finish_unseen(1);
  EXPECT_THAT(log.revealed, ElementsAre(downloads / "mix.wav"));  // shown as ever
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].title, "Descarga completada");
  EXPECT_EQ(log.notices[0].body, "mix.wav");
  ASSERT_TRUE(log.notices[0].on_activated);
  log.notices[0].on_activated();
  EXPECT_THAT(log.revealed, ElementsAre(downloads / "mix.wav", downloads / "mix.wav"));
}

TEST_F(DownloadHook, ADigestMismatchSetsTheBytesAsideUnrevealedAndIsTold) {
  const std::string path = request(1, "/x/master.wav");
  std::ofstream(path) << "not what the server declared";
  EXPECT_EQ(finish(1, false, path, shell::DownloadFailure::kDigestMismatch),
            downloads / "master.wav.no-verificado");  // where the downloads panel finds it
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(downloads / "master.wav.no-verificado"));
  EXPECT_THAT(log.revealed, IsEmpty());
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].body,
            "«master.wav»: su contenido no coincide con el que declaró el servidor. Se ha "
            "guardado aparte como «master.wav.no-verificado».");
}

TEST_F(DownloadHook, AMismatchingFileThatCannotBeSetAsideIsLeftAndSaidSo) {
  const std::string path = request(1, "/x/master.wav");
  std::ofstream(path) << "not what the server declared";
  for (int number = 0; number <= 999; ++number) {
    std::ofstream(downloads /
                  ("master.wav" + (number == 0 ? "" : " (" + std::to_string(number) + ")") +
                   ".no-verificado"));
  }
  EXPECT_EQ(finish(1, false, path, shell::DownloadFailure::kDigestMismatch), path);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_THAT(log.revealed, IsEmpty());
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].body,
            "«master.wav»: su contenido no coincide con el que declaró el servidor. No se pudo "
            "apartar: sigue como «master.wav», sin verificar.");
}

TEST_F(DownloadHook, AFailureBeforeAnyRequestIsToldButAProgramsCancelIsNot) {
  shell::DownloadEvent unanswered{shell::DownloadEvent::Kind::kFinished, 7, {}, "toma.wav"};
  unanswered.failure = shell::DownloadFailure::kConnection;
  EXPECT_TRUE(handle_download(in_progress, launcher, unanswered));
  now += DownloadBatches::kTogether;  // told once no other download can join it
  tell_due_batches(in_progress, launcher);
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].body, "«toma.wav»: se perdió la conexión con el servidor.");
  shell::DownloadEvent cancelled{shell::DownloadEvent::Kind::kFinished, 8, {}, "otra.wav"};
  cancelled.failure = shell::DownloadFailure::kCancelled;
  EXPECT_TRUE(handle_download(in_progress, launcher, cancelled));
  EXPECT_EQ(log.notices.size(), 1u);
}

TEST_F(DownloadHook, OverlappingDownloadsAreToldAndShownOnceWhenTheLastEnds) {
  for (std::uint64_t id = 1; id <= 20; ++id) request(id, "/x/stem" + std::to_string(id) + ".wav");
  for (std::uint64_t id = 1; id <= 19; ++id) finish_unseen(id);
  EXPECT_THAT(log.notices, IsEmpty());
  EXPECT_EQ(log.reveals, 0u);
  finish_unseen(20);
  EXPECT_EQ(log.reveals, 1u);  // one file manager window for the twenty
  EXPECT_EQ(log.revealed.size(), 20u);
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].title, "20 archivos descargados");
  // A download started after the batch ended is a batch of its own.
  request(21, "/x/late.wav");
  fail(21, shell::DownloadFailure::kDiskFull);
  ASSERT_EQ(log.notices.size(), 2u);
  EXPECT_EQ(log.notices[1].body, "«late.wav»: no queda espacio en el disco.");
}

TEST_F(DownloadHook, SmallFilesThatEndBeforeTheRestStartAreShownAndToldWithThem) {
  std::vector<std::function<void()>> later;
  std::vector<std::chrono::milliseconds> delays;
  const auto hook =
      download_hook(std::shared_ptr<DownloadsInProgress>(&in_progress, [](DownloadsInProgress*) {}),
                    launcher, [&](std::chrono::milliseconds delay, std::function<void()> task) {
                      delays.push_back(delay);
                      later.push_back(std::move(task));
                    });
  for (std::uint64_t id = 1; id <= 3; ++id) {
    shell::DownloadEvent request{
        shell::DownloadEvent::Kind::kRequested, id, {}, "/x/stem" + std::to_string(id) + ".wav"};
    ASSERT_TRUE(hook(request));
    shell::DownloadEvent finish{
        shell::DownloadEvent::Kind::kFinished, id, {}, request.destination, true};
    hook(finish);
    now += std::chrono::milliseconds(100);
  }
  EXPECT_EQ(log.reveals, 0u);  // the batch could still take more
  // One check, when the batch takes no more: two seconds after its first start.
  using std::chrono::milliseconds;
  EXPECT_EQ(delays, (std::vector{milliseconds(2000)}));
  now += milliseconds(1700);
  later.back()();
  EXPECT_EQ(log.reveals, 1u);
  EXPECT_EQ(log.revealed.size(), 3u);
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].title, "3 archivos descargados");
}

TEST_F(DownloadHook, ACheckThatComesLateTellsItsBatchAndStillWaitsForTheNext) {
  using std::chrono::milliseconds;
  // Timers as the main loop runs them: in order, each at its time or, when the loop was
  // busy, later.
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers;
  std::size_t most_armed = 0;
  const auto hook =
      download_hook(std::shared_ptr<DownloadsInProgress>(&in_progress, [](DownloadsInProgress*) {}),
                    launcher, [&](milliseconds delay, std::function<void()> task) {
                      timers.emplace(now + delay, std::move(task));
                      most_armed = std::max(most_armed, timers.size());
                    });
  const auto t0 = now;
  const auto run_timers_until = [&](int ms) {
    while (!timers.empty() && timers.begin()->first <= t0 + milliseconds(ms)) {
      now = std::max(now, timers.begin()->first);
      auto task = std::move(timers.begin()->second);
      timers.erase(timers.begin());
      task();
    }
    now = t0 + milliseconds(ms);
  };
  const auto download = [&](std::uint64_t id) {
    shell::DownloadEvent event{
        shell::DownloadEvent::Kind::kRequested, id, {}, "/x/take" + std::to_string(id) + ".wav"};
    EXPECT_TRUE(hook(event));
    return event.destination;
  };
  const auto end = [&](std::uint64_t id, const std::string& path) {
    shell::DownloadEvent event{shell::DownloadEvent::Kind::kFinished, id, {}, path, true};
    hook(event);
  };
  const std::string first = download(1);
  run_timers_until(1000);
  end(1, first);                           // its batch takes no more at 2 s
  now = t0 + milliseconds(2500);           // the main loop is busy: the check at 2 s has not run
  const std::string second = download(2);  // a batch of its own
  now = t0 + milliseconds(3000);
  end(2, second);  // takes no more at 4.5 s
  run_timers_until(10000);
  EXPECT_THAT(log.revealed, ElementsAre(first, second));
  EXPECT_EQ(log.notices.size(), 2u);
  EXPECT_TRUE(timers.empty());  // nothing left waiting
  EXPECT_EQ(most_armed, 1u);    // one check at a time, however many downloads end
}

TEST_F(DownloadHook, APageOnItsOwnHasOneFileNowAndThenToldButNotShown) {
  const auto unasked_request = [&](std::uint64_t id) {
    shell::DownloadEvent event{shell::DownloadEvent::Kind::kRequested, id, {}, "/x/gota.wav"};
    event.unasked = true;
    return handle_download(in_progress, launcher, event) ? event.destination : "";
  };
  const std::string first = unasked_request(1);
  ASSERT_EQ(first, downloads / "gota.wav");
  EXPECT_EQ(unasked_request(2), "");  // a stream of them is cut off, nothing reserved
  EXPECT_FALSE(fs::exists(downloads / "gota (1).wav"));
  shell::DownloadEvent finish{shell::DownloadEvent::Kind::kFinished, 1, {}, first, true};
  finish.unasked = true;
  finish.window_focused = true;  // even while the user looks at the window
  now += DownloadBatches::kTogether;
  handle_download(in_progress, launcher, finish);
  EXPECT_EQ(log.reveals, 0u);
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].title, "Descarga completada");
  // After a while the page may have one more.
  now += DownloadsInProgress::kUnaskedSpan;
  EXPECT_EQ(unasked_request(3), downloads / "gota (1).wav");
}

TEST_F(DownloadHook, OverlappingDownloadsGetTheirOwnNamesAndRevealTheirOwnFiles) {
  const std::string a = request(1, "/x/song.wav");
  const std::string b = request(2, "/x/song.wav");  // before a's file exists
  EXPECT_EQ(a, downloads / "song.wav");
  EXPECT_EQ(b, downloads / "song (1).wav");
  finish(1, true);
  finish(2, true);
  EXPECT_THAT(log.revealed, ElementsAre(a, b));
  // Once both are done, their names count only while the files exist.
  fs::remove(a);
  EXPECT_EQ(request(3, "/x/song.wav"), downloads / "song.wav");
}

TEST_F(DownloadHook, WithEveryNumberedNameTakenTheShellsOwnFreeNameStands) {
  downloads.file("x.pdf");
  for (int n = 1; n <= 999; ++n) downloads.file("x (" + std::to_string(n) + ").pdf");
  EXPECT_EQ(request(1, downloads / "x (1000).pdf"), downloads / "x (1000).pdf");
  // A proposal already stale when it comes (its file appeared meanwhile): no name is left,
  // and nothing is saved.
  EXPECT_EQ(request(2, downloads / "x.pdf"), "");
}

TEST_F(DownloadHook, AMissingDownloadsFolderIsNotCreatedAndTheDownloadCancelledAndTold) {
  request(1, "/x/stem.wav");  // under way in the folder as it was
  launcher.downloads = downloads / "gone";
  EXPECT_EQ(request(2, "/x/a.wav"), "");
  EXPECT_FALSE(fs::exists(downloads / "gone"));
  fail(2, shell::DownloadFailure::kCancelled);  // the shell's cancel, after the hook's no
  EXPECT_THAT(log.notices, IsEmpty());          // told with the batch it joined
  finish(1, true);
  EXPECT_THAT(log.revealed, ElementsAre(downloads / "stem.wav"));
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].title, "1 de 2 archivos descargados");
  EXPECT_THAT(log.notices[0].body, HasSubstr("«a.wav»: la carpeta de descargas no existe."));
}

TEST(ReserveFile, CreatesOnlyWhereNothingIsAndRemovesOnlyItsOwnFile) {
  Folder folder;
  fs::create_symlink("/media/usb/song.wav", folder / "link.wav");
  EXPECT_EQ(shell::reserve_file(folder / "link.wav").error(), shell::ReserveError::kTaken);
  EXPECT_TRUE(fs::is_symlink(folder / "link.wav"));
  EXPECT_EQ(shell::reserve_file(folder / "gone/a.wav").error(), shell::ReserveError::kFailed);
  EXPECT_EQ(shell::reserve_file(folder / std::string(256, 'a')).error(),
            shell::ReserveError::kFailed);

  const auto mine = shell::reserve_file(folder / "a.wav");
  ASSERT_TRUE(mine);
  // The engine's finished file takes the name's place: it is not the reservation any more.
  std::ofstream(folder / "a.wav.tmp") << "done";
  fs::rename(folder / "a.wav.tmp", folder / "a.wav");
  EXPECT_FALSE(shell::remove_if_still_reserved(*mine));
  EXPECT_TRUE(fs::exists(folder / "a.wav"));

  const auto again = shell::reserve_file(folder / "b.wav");
  ASSERT_TRUE(again);
  EXPECT_TRUE(shell::remove_if_still_reserved(*again));
  EXPECT_FALSE(fs::exists(folder / "b.wav"));
}

TEST_F(DownloadHook, AMissingFileManagerIsIgnored) {
  launcher.missing_opener = true;
  request(1, "/x/a.wav");
  finish(1, true);
  EXPECT_THAT(log.revealed, ElementsAre(downloads / "a.wav"));
}

// What the bridge may ask of the shell for a download link: only what the engine itself
// would download for the page that is really there.
TEST(LinkDownload, OnlyLinksOfTheCommittedPagesOwnOrigin) {
  const auto committed = url::parse("https://app.tarvorecords.es/proyectos/7");
  ASSERT_TRUE(committed);
  const auto message = [](const std::string& document, const std::string& link) {
    return nlohmann::json{{"document", document}, {"url", link}, {"name", "stem.wav"}}.dump();
  };
  const std::string page = "https://app.tarvorecords.es/proyectos/7";
  struct Case {
    std::string document;
    std::string link;
    bool allowed;
  };
  const Case cases[] = {
      {page, "https://app.tarvorecords.es/stems/1.wav", true},
      {"https://app.tarvorecords.es/otra", "https://app.tarvorecords.es/stems/1.wav", true},
      {page, "blob:https://app.tarvorecords.es/6f1c2d3e-aaaa-bbbb-cccc-0123456789ab", true},
      {page, "https://cdn.tarvorecords.es/stems/1.wav", false},       // another origin
      {page, "http://app.tarvorecords.es/stems/1.wav", false},        // another scheme
      {page, "https://app.tarvorecords.es:8443/stems/1.wav", false},  // another port
      {page, "blob:https://evil.example/6f1c2d3e", false},
      {page, "blob:blob:https://app.tarvorecords.es/x", false},
      {page, "data:audio/wav;base64,UklGRg==", false},  // the bridge sends data as a blob
      {page, "javascript:alert(1)", false},
      {page, "file:///etc/passwd", false},
      {page, "tarvo://localhost/index.html", false},
      // A document that is not the committed one (the page being replaced) asks nothing.
      {"https://evil.example/", "https://evil.example/x.wav", false},
      {"tarvo://localhost/index.html", "https://app.tarvorecords.es/stems/1.wav", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document + " " + c.link);
    const auto link = shell::parse_link_download(message(c.document, c.link));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->name, "stem.wav");
    EXPECT_EQ(shell::link_download_allowed(*link, *committed), c.allowed);
  }
  const std::string malformed[] = {
      "",
      "null",
      "[]",
      R"({"document": "x", "url": "https://a/"})",
      R"({"document": 1, "url": "https://a/", "name": ""})",
      R"({"document": "x", "url": "no url", "name": ""})",
      R"({"document": "x", "url": "https://a/", "name": ["deep"]})",
      "{\"document\": \"" + std::string(70 * 1024, 'a') +
          "\", \"url\": \"https://a/\", \"name\": \"\"}",
  };
  for (const std::string& text : malformed) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_FALSE(shell::parse_link_download(text));
  }
}

}  // namespace
}  // namespace tarvo::app
