// What is kept of downloads between runs, read back as the untrusted file it is.
#include "downloads/download_state.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include <nlohmann/json.hpp>

namespace tarvo::downloads {
namespace {

constexpr std::string_view kFolder = "/home/ana/Descargas";

// A pending download with its fields filled in. paused and unasked hold the opposite of what a
// malformed value reads as (false and true), so losing either on the way breaks the comparison.
PendingDownload master() {
  PendingDownload pending;
  pending.url = "https://app.tarvorecords.es/entregas/7/master";
  pending.referrer = "https://app.tarvorecords.es/entregas/7";
  pending.final_path = "/home/ana/Descargas/master «final».wav";
  pending.reservation = {2049, 131075, 1751364000, 123456789};
  // bytes stays below total, as an entry with more on disk than in total is dropped on reading.
  // The total is above 4,294,967,295, so passing it through 32 bits would change it.
  pending.bytes = 3'000'000'000ULL;
  pending.total = 5'000'000'000ULL;
  pending.validator = {"\"v1\"", "Tue, 01 Jul 2025 10:00:00 GMT"};
  pending.digest = shell::Digest{shell::DigestAlgorithm::kSha512, std::vector<std::uint8_t>(64, 7)};
  pending.paused = true;
  pending.unasked = false;
  return pending;
}

TEST(KeptDownloads, ReadsBackWhatItWrote) {
  KeptDownloads state;
  state.pending.push_back(master());
  PendingDownload bare;
  bare.url = "http://127.0.0.1:8000/files/a";
  bare.final_path = "/home/ana/Descargas/a";
  state.pending.push_back(bare);
  PendingDownload given_up = master();
  // It needs a path of its own: two entries with one path are read back as one, and this one would
  // be lost.
  given_up.final_path = "/home/ana/Descargas/b.wav";
  given_up.paused = false;
  given_up.given_up = true;
  given_up.reason = "el servidor respondió con un error";
  // Without a time after the epoch, given_up would read back as false and the reason as empty.
  given_up.given_up_at = 1'765'000'000;
  state.pending.push_back(given_up);
  // The last field, the address, is empty because it is not kept for a download that ended well:
  // one set here would come back empty.
  state.recent.push_back(
      {"mezcla.wav", "/home/ana/Descargas/mezcla.wav", 1234, Outcome::kVerified, "", ""});
  state.recent.push_back({"roto.wav", "", 0, Outcome::kFailed,
                          "se perdió la conexión con el servidor",
                          "https://app.tarvorecords.es/files/roto.wav"});
  EXPECT_EQ(parse_download_state(serialise_download_state(state), kFolder), state);
  // The folder given with its final slash is the same folder.
  EXPECT_EQ(parse_download_state(serialise_download_state(state), "/home/ana/Descargas/"), state);
}

// 60 entries go in, f0 to f59, and the latest 50 come out in the same order, so the first one left
// is f10.
TEST(KeptDownloads, KeepsTheLatestRecentDownloadsOnly) {
  KeptDownloads state;
  for (int i = 0; i < 60; ++i) {
    state.recent.push_back({"f" + std::to_string(i), "", 0, Outcome::kCompleted, "", ""});
  }
  const KeptDownloads read = parse_download_state(serialise_download_state(state), kFolder);
  ASSERT_EQ(read.recent.size(), kMaxRecent);
  EXPECT_EQ(read.recent.front().name, "f10");
  EXPECT_EQ(read.recent.back().name, "f59");
}

TEST(KeptDownloads, AHostileOrBrokenFileGivesAnEmptyState) {
  const std::string cases[] = {"",
                               "not json",
                               "[]",
                               "null",
                               "{\"pending\": 5}",
                               std::string(20000, '[') + std::string(20000, ']'),
                               "{\"pending\": [" + std::string(kMaxStateBytes, ' ') + "]}",
                               "{\"pending\": [{\"url\": \"https://a/\"}"};  // cut short
  for (const std::string& text : cases) {
    EXPECT_EQ(parse_download_state(text, kFolder), KeptDownloads{}) << text.substr(0, 40);
  }
}

// One entry of the file, master's, with one field replaced (null: taken out).
std::string with(const char* key, const nlohmann::json& value) {
  KeptDownloads state;
  state.pending.push_back(master());
  // Starting from written text keeps the other fields valid, so the result hangs on the one
  // replaced. A misspelt key raises no error here, but leaves master's values in place and fails
  // the caller's check.
  auto file = nlohmann::json::parse(serialise_download_state(state));
  if (value.is_null()) {
    file["pending"][0].erase(key);
  } else {
    file["pending"][0][key] = value;
  }
  return file.dump();
}

TEST(KeptDownloads, DropsPendingDownloadsThatNameFilesItWouldNotHaveMade) {
  // Descargas2 begins with the folder's own text, so a prefix compared without the separator would
  // let it in; sub/x.wav is inside the folder, but not directly. A total of 10 contradicts the
  // 3,000,000,000 bytes master has on disk.
  const std::pair<const char*, nlohmann::json> dropped[] = {
      {"path", "/home/ana/.bashrc"},
      {"path", "/home/ana/Descargas/../.bashrc"},
      {"path", "/home/ana/Descargas/sub/x.wav"},
      {"path", "/home/ana/Descargas/"},
      {"path", "/home/ana/Descargas/.."},
      {"path", "/home/ana/Descargas2/x.wav"},
      {"path", "relative.wav"},
      {"path", "/home/ana/Descargas/line\nbreak.wav"},
      {"path", 5},
      {"path", nullptr},
      {"url", "file:///etc/passwd"},
      {"url", "blob:https://app.tarvorecords.es/1"},
      {"url", "not a url"},
      {"url", nullptr},
      {"bytes", -1},
      {"bytes", 1.5},
      {"bytes", "10"},
      {"bytes", nullptr},
      {"total", 10},  // fewer than on disk
  };
  for (const auto& [key, value] : dropped) {
    EXPECT_TRUE(parse_download_state(with(key, value), kFolder).pending.empty())
        << key << "=" << value.dump();
  }
}

TEST(KeptDownloads, MalformedDetailsFallBackWhileTheDownloadStays) {
  struct Case {
    const char* key;
    nlohmann::json value;
    void (*check)(const PendingDownload&);
  };
  // These fields cost only themselves when they are bad. A weak etag does not promise identical
  // bytes, so it cannot vouch for the rest of a half-written file. 62 hex digits make 31 bytes,
  // one fewer than SHA-256 has. A referrer one byte too long is emptied, not cut.
  const Case cases[] = {
      {"etag", "W/\"weak\"", [](const PendingDownload& p) { EXPECT_EQ(p.validator.etag, ""); }},
      {"digest",
       {{"algorithm", "md5"}, {"value", "00"}},
       [](const PendingDownload& p) { EXPECT_FALSE(p.digest); }},
      {"digest",
       {{"algorithm", "sha-256"}, {"value", "zz"}},
       [](const PendingDownload& p) { EXPECT_FALSE(p.digest); }},
      {"digest",
       {{"algorithm", "sha-256"}, {"value", std::string(62, 'a')}},
       [](const PendingDownload& p) { EXPECT_FALSE(p.digest); }},
      {"paused", "yes", [](const PendingDownload& p) { EXPECT_FALSE(p.paused); }},
      {"unasked", "no", [](const PendingDownload& p) { EXPECT_TRUE(p.unasked); }},
      {"unasked", nullptr, [](const PendingDownload& p) { EXPECT_TRUE(p.unasked); }},
      {"total", "many", [](const PendingDownload& p) { EXPECT_FALSE(p.total); }},
      {"referrer", std::string(kMaxTextBytes + 1, 'r'),
       [](const PendingDownload& p) { EXPECT_EQ(p.referrer, ""); }},
  };
  for (const Case& c : cases) {
    const KeptDownloads state = parse_download_state(with(c.key, c.value), kFolder);
    ASSERT_EQ(state.pending.size(), 1u) << c.key;
    c.check(state.pending[0]);
  }
}

TEST(KeptDownloads, OneFileIsCarriedOnByOneDownloadOnly) {
  KeptDownloads state;
  state.pending.push_back(master());
  state.pending.push_back(master());
  // Only the address differs, so it tells which of the two was kept: the first in the file.
  state.pending.back().url = "https://app.tarvorecords.es/otra";
  const KeptDownloads read = parse_download_state(serialise_download_state(state), kFolder);
  ASSERT_EQ(read.pending.size(), 1u);
  EXPECT_EQ(read.pending[0].url, master().url);
}

TEST(KeptDownloads, ARecentDownloadElsewhereKeepsItsLineButNotItsPath) {
  // The first entry loses only its path, which is outside the folder. The second has an unknown
  // outcome and the third a name that is no string: both are dropped whole.
  nlohmann::json file = {{"recent",
                          {{{"name", "x.wav"}, {"path", "/etc/passwd"}, {"outcome", "completed"}},
                           {{"name", "y.wav"}, {"outcome", "exploded"}},
                           {{"name", 7}, {"outcome", "failed"}}}}};
  const KeptDownloads state = parse_download_state(file.dump(), kFolder);
  ASSERT_EQ(state.recent.size(), 1u);
  EXPECT_EQ(state.recent[0].name, "x.wav");
  EXPECT_EQ(state.recent[0].path, "");
}

TEST(KeptDownloads, ARecentDownloadIsAskedForAgainOnlyFromAWebAddressAndOnlyWhenItEndedBadly) {
  const std::string too_long = "https://app.tarvorecords.es/" + std::string(kMaxTextBytes, 'a');
  // Outcome, address in the file, address expected back. The third comes back in normal form:
  // scheme and host in lower case, the space as %20. Under completed and verified the address
  // itself is good, and the outcome alone empties it.
  const std::tuple<const char*, nlohmann::json, std::string> cases[] = {
      {"failed", "https://app.tarvorecords.es/f/a.wav", "https://app.tarvorecords.es/f/a.wav"},
      {"unverified", "http://127.0.0.1:8000/a", "http://127.0.0.1:8000/a"},
      {"failed", "HTTPS://App.TarvoRecords.es/a b", "https://app.tarvorecords.es/a%20b"},
      {"completed", "https://app.tarvorecords.es/a", ""},
      {"verified", "https://app.tarvorecords.es/a", ""},
      {"failed", "file:///etc/passwd", ""},
      {"failed", "javascript:alert(1)", ""},
      {"failed", "no es una dirección", ""},
      {"failed", too_long, ""},
      {"failed", 42, ""}};
  for (const auto& [outcome, address, kept] : cases) {
    const nlohmann::json file = {
        {"recent", {{{"name", "a.wav"}, {"outcome", outcome}, {"url", address}}}}};
    const KeptDownloads state = parse_download_state(file.dump(), kFolder);
    // A refused address costs only the address: the entry stays in the list.
    ASSERT_EQ(state.recent.size(), 1u) << address;
    EXPECT_EQ(state.recent[0].url, kept) << outcome << " " << address;
  }
}

TEST(KeptDownloads, ADownloadHasGivenUpOnlyWithATimeAfterTheEpoch) {
  const std::pair<nlohmann::json, bool> cases[] = {
      {1765000000, true}, {0, false}, {-5, false}, {"1765000000", false}, {1.5, false}};
  for (const auto& [since, given_up] : cases) {
    nlohmann::json entry = {{"url", "https://app.tarvorecords.es/b.wav"},
                            {"path", "/home/ana/Descargas/b.wav"},
                            {"bytes", 10},
                            {"given_up_at", since},
                            {"reason", "el servidor respondió con un error"}};
    const KeptDownloads state =
        parse_download_state(nlohmann::json{{"pending", {entry}}}.dump(), kFolder);
    ASSERT_EQ(state.pending.size(), 1u) << since;
    EXPECT_EQ(state.pending[0].given_up, given_up) << since;
    // The reason goes with the flag: when the time is refused, the text in the file is dropped
    // too, and the download stays pending.
    EXPECT_EQ(state.pending[0].reason, given_up ? "el servidor respondió con un error" : "");
  }
}

// The suffix follows the whole name instead of replacing the extension, so master.wav and
// master.flac would have different partial files.
TEST(KeptDownloads, ThePartialFileStandsBesideTheFinalName) {
  EXPECT_EQ(partial_path_of("/d/master.wav"), "/d/master.wav.parcial");
}

}  // namespace
}  // namespace tarvo::downloads
