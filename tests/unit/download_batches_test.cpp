/*
 * Checks how finished downloads are gathered into batches and how a batch becomes one notice.
 * DownloadBatches learns of each start and end; downloads that start within kTogether of a batch's
 * first start belong to it. A batch is told once all its downloads have ended and that time is
 * over: by ended if the last end comes late, otherwise by a later call to due. batch_notice then
 * turns the list of ends into a title, a body and a path, or into nothing. Time is a variable the
 * tests move by hand, so nothing here sleeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "downloads/download_batches.hpp"
#include "downloads/download_notices.hpp"

namespace tarvo::app {
namespace {

using shell::DownloadFailure;

// The path is made from the name, so a notice's path tells which download it came from. No file is
// created.
DownloadEnd saved(std::string name, bool revealed = false) {
  return {name, "/d/" + name, DownloadFailure::kNone, true, revealed};
}
// The path stays empty unless the bytes were kept somewhere, as with a digest mismatch.
DownloadEnd failed(std::string name, DownloadFailure failure, std::string path = "") {
  return {std::move(name), std::move(path), failure, false, false};
}

// Steps: "+N" starts download N, "-N" ends it, ">N" lets N milliseconds pass. Each batch
// told is the names of its downloads, in the order they started.
std::vector<std::vector<std::string>> batches_told(const std::vector<std::string>& steps) {
  std::chrono::steady_clock::time_point now;
  // The clock reads now by reference, so moving the variable moves time for batches as well. It
  // must be declared first, to outlive the object that reads it.
  DownloadBatches batches([&now] { return now; });
  std::vector<std::vector<std::string>> told;
  const auto tell = [&](const Batch& batch) {
    told.emplace_back();
    for (const DownloadEnd& end : batch) told.back().push_back(end.name);
  };
  const auto wait = [&](std::chrono::milliseconds span) {
    now += span;
    // Due batches are collected only after the whole span has passed, as a timer that fires late
    // would do.
    for (const Batch& batch : batches.due()) tell(batch);
  };
  for (const std::string& step : steps) {
    // The number is a download's id or a count of milliseconds, depending on the sign before it.
    const auto id = std::stoull(step.substr(1));
    if (step[0] == '>') {
      wait(std::chrono::milliseconds(id));
    } else if (step[0] == '+') {
      batches.started(id);
    } else if (auto batch = batches.ended(id, saved(step.substr(1)))) {
      tell(*batch);
    }
  }
  // A whole window is enough: a batch with no download under way is due by then, whenever it
  // began. One that still has a download under way would not be told.
  wait(DownloadBatches::kTogether);  // whatever is held back is told in the end
  return told;
}

TEST(DownloadBatches, OverlappingDownloadsEndAsOneBatch) {
  using Told = std::vector<std::vector<std::string>>;
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    Told expected;
  };
  // In the stalled case 1 and 2 start at 0 ms, 3 and 4 at 5000 ms, so there are two batches. All
  // but 1 have ended by then; at 7000 ms the second batch is due and told, and the end of 1 then
  // releases the first at once. The boundary is exact: a start after 1999 ms joins, one after 2000
  // ms does not.
  const Case cases[] = {
      {"one download", {"+1", "-1"}, {{"1"}}},
      {"one after another, apart", {"+1", "-1", ">2000", "+2", "-2"}, {{"1"}, {"2"}}},
      {"small files that end before the next starts: one batch",
       {"+1", "-1", ">100", "+2", "-2", ">100", "+3", "-3"},
       {{"1", "2", "3"}}},
      {"started together, ending in any order",
       {"+1", "+2", "+3", "-2", "-3", "-1"},
       {{"1", "2", "3"}}},
      {"a start while one is under way joins its batch",
       {"+1", "+2", "-1", "+3", "-3", "-2"},
       {{"1", "2", "3"}}},
      {"the next batch starts afresh",
       {"+1", "+2", "-1", "-2", ">2000", "+3", "+4", "-4", "-3"},
       {{"1", "2"}, {"3", "4"}}},
      {"a download never started ends alone, leaving the batch open",
       {"+1", "-9", "-1"},
       {{"9"}, {"1"}}},
      {"a start repeated counts once", {"+1", "+1", "-1"}, {{"1"}}},
      {"a start a moment after the first joins", {"+1", ">1999", "+2", "-1", "-2"}, {{"1", "2"}}},
      {"a later start opens its own batch, told while the first is under way",
       {"+1", ">2000", "+2", "-2", ">60000", "-1"},
       {{"2"}, {"1"}}},
      {"a stalled download holds back only its own batch",
       {"+1", "+2", ">5000", "+3", "+4", "-3", "-2", "-4", ">2000", "-1"},
       {{"3", "4"}, {"1", "2"}}},
      {"the window counts from the batch's first start, not its last",
       {"+1", ">1500", "+2", ">1500", "+3", "-3", ">2000", "-1", "-2"},
       {{"3"}, {"1", "2"}}},
      {"an early batch that ends first is told first",
       {"+1", ">3000", "+2", "-1", "-2"},
       {{"1"}, {"2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(batches_told(c.steps), c.expected);
  }
}

TEST(DownloadBatches, LinksOfOneClickAnsweredFarApartAreOneBatch) {
  std::chrono::steady_clock::time_point now;
  DownloadBatches batches([&now] { return now; });
  const auto click = now;
  batches.started(1, click);
  now += std::chrono::seconds(3);  // a slow server answers the second link late
  // The click time decides, not the time of the answer: 100 ms after the first click is within its
  // window, though the clock already stands at 3 s.
  batches.started(2, click + std::chrono::milliseconds(100));
  // The window is long over, but the second download is under way and holds the batch back.
  EXPECT_FALSE(batches.ended(1, saved("1")));
  const auto batch = batches.ended(2, saved("2"));
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->size(), 2u);
}

TEST(DownloadBatches, ADownloadAnsweredLateDoesNotSplitTheBatchesOpenedMeanwhile) {
  using std::chrono::milliseconds;
  std::chrono::steady_clock::time_point now;
  DownloadBatches batches([&now] { return now; });
  const auto t0 = now;
  now = t0 + milliseconds(2500);
  batches.started(2);  // a "download all" at 2.5 s
  now = t0 + milliseconds(3000);
  // Its click is 2.5 s older than the start of the open batch, so it gets a batch of its own.
  batches.started(1, t0);  // answered now, clicked at the start
  now = t0 + milliseconds(3200);
  // Joins download 2, started 700 ms before, although the batch of download 1 was opened later.
  // Looking only at the newest batch would split the "download all".
  batches.started(3);  // the rest of the "download all"
  const auto late = batches.ended(1, saved("1"));
  ASSERT_TRUE(late);  // its own while is long over
  EXPECT_EQ(late->size(), 1u);
  EXPECT_FALSE(batches.ended(2, saved("2")));
  EXPECT_FALSE(batches.ended(3, saved("3")));
  // The batch of 2 and 3 began at 2500 ms, so its 2000 ms end here. Neither end above could
  // release it.
  now = t0 + milliseconds(4500);
  const auto rest = batches.due();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0], (Batch{saved("2"), saved("3")}));
}

TEST(DownloadBatches, TwentyStemsEndInOneBatchInTheirStartingOrder) {
  std::chrono::steady_clock::time_point now;
  DownloadBatches batches([&now] { return now; });
  for (std::uint64_t id = 1; id <= 20; ++id) batches.started(id);
  // Passes the window first, so that the last end returns the batch itself and no call to due is
  // needed.
  now += DownloadBatches::kTogether;
  // Ends them in reverse, to show that the batch keeps the order of the starts. Download 1 is left
  // for last, and as a failure, which must complete the batch just as a success does.
  for (std::uint64_t id = 20; id >= 2; --id) {
    EXPECT_FALSE(batches.ended(id, saved("stem" + std::to_string(id))));
  }
  const auto batch = batches.ended(1, failed("stem1", DownloadFailure::kConnection));
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->size(), 20u);
  EXPECT_EQ(batch->front(), failed("stem1", DownloadFailure::kConnection));
  EXPECT_EQ(batch->back().name, "stem20");
}

TEST(DownloadBatches, AnEndedBatchIsDueWhenItsWhileIsOverNotAWhileAfterItsEnd) {
  using std::chrono::milliseconds;
  std::chrono::steady_clock::time_point now;
  DownloadBatches batches([&now] { return now; });
  EXPECT_FALSE(batches.next_due_in());  // nothing to tell
  batches.started(1);
  now += milliseconds(1600);
  EXPECT_FALSE(batches.next_due_in());  // under way: its own end will ask again
  EXPECT_FALSE(batches.ended(1, saved("master.wav")));
  // The window is 2000 ms from the start, and 1600 have passed. Counting from the end would give
  // 2000 here.
  EXPECT_EQ(batches.next_due_in(), milliseconds(400));
  now += milliseconds(400);
  EXPECT_EQ(batches.next_due_in(), milliseconds(0));
  ASSERT_EQ(batches.due().size(), 1u);
  // due hands a batch over once; afterwards there is nothing left to wait for.
  EXPECT_FALSE(batches.next_due_in());
  // A batch still under way does not count; one that ended does, on its own clock.
  batches.started(2);
  // More than a window after download 2, so 3 opens its own batch. It ends 100 ms into it, which
  // leaves 1900.
  now += milliseconds(2500);
  batches.started(3);
  now += milliseconds(100);
  EXPECT_FALSE(batches.ended(3, saved("stem.wav")));
  EXPECT_EQ(batches.next_due_in(), milliseconds(1900));
  EXPECT_TRUE(batches.ended(2, saved("mix.wav")));  // its while is long over: told at once
  EXPECT_EQ(batches.next_due_in(), milliseconds(1900));
  now += milliseconds(5000);  // a check that comes late finds it due at once
  // The batch is 3100 ms overdue by now, and the wait is given as zero, never as a negative time.
  EXPECT_EQ(batches.next_due_in(), milliseconds(0));
}

TEST(BatchNotice, TellsWhatTheUserDidNotSee) {
  std::vector<DownloadEnd> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back(saved("s" + std::to_string(i) + ".wav"));
  struct Case {
    const char* what;
    Batch batch;
    std::optional<DownloadNotice> expected;
  };
  // The path is that of the last saved file the user has not seen: s20.wav of the twenty, c.wav in
  // the mixed batch, and none when nothing unseen was saved. Titles count seen files too, as in "2
  // de 4". Failures take over the body, one line each, and are told even if the saved files were
  // seen; a cancelled download alone gives no notice.
  const Case cases[] = {
      {"seen and revealed: nothing to tell", {saved("a.wav", true)}, std::nullopt},
      {"one unseen", {saved("a.wav")}, DownloadNotice{"Descarga completada", "a.wav", "/d/a.wav"}},
      {"two, one seen: both counted, the unseen one shown",
       {saved("a.wav"), saved("b.wav", true)},
       DownloadNotice{"2 archivos descargados", "a.wav y b.wav", "/d/a.wav"}},
      {"twenty", twenty,
       DownloadNotice{"20 archivos descargados", "s1.wav, s2.wav, s3.wav, s4.wav, s5.wav y 15 más",
                      "/d/s20.wav"}},
      {"a failure is told although the user looks",
       {failed("a.wav", DownloadFailure::kServer)},
       DownloadNotice{"Descarga fallida", "«a.wav»: el servidor respondió con un error.", ""}},
      {"a mismatch names where its bytes went",
       {failed("m.wav", DownloadFailure::kDigestMismatch, "/d/m.wav.no-verificado")},
       DownloadNotice{"Descarga fallida",
                      "«m.wav»: su contenido no coincide con el que declaró el servidor. Se ha "
                      "guardado aparte como «m.wav.no-verificado».",
                      ""}},
      {"which failed in a batch",
       {saved("a.wav", true), failed("b.wav", DownloadFailure::kFolderMissing), saved("c.wav"),
        failed("d.wav", DownloadFailure::kWrite)},
       DownloadNotice{"2 de 4 archivos descargados",
                      "«b.wav»: la carpeta de descargas no existe.\n"
                      "«d.wav»: no se pudo escribir el archivo.",
                      "/d/c.wav"}},
      {"all of a batch failed",
       {failed("a.wav", DownloadFailure::kDiskFull), failed("b.wav", DownloadFailure::kDiskFull)},
       DownloadNotice{
           "Fallaron las 2 descargas",
           "«a.wav»: no queda espacio en el disco.\n«b.wav»: no queda espacio en el disco.", ""}},
      {"stopped by the program: not a failure to tell",
       {failed("a.wav", DownloadFailure::kCancelled)},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(batch_notice(c.batch), c.expected);
  }
}

TEST(BatchNotice, ManyFailuresAreListedUpToFive) {
  Batch batch;
  for (int i = 1; i <= 8; ++i)
    batch.push_back(failed(std::to_string(i), DownloadFailure::kConnection));
  const auto notice = batch_notice(batch);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "Fallaron las 8 descargas");
  // Five failures and the closing line make six lines, joined by five line breaks. The rest is 8 -
  // 5 = 3.
  EXPECT_EQ(std::count(notice->body.begin(), notice->body.end(), '\n'), 5);
  EXPECT_TRUE(notice->body.ends_with("\nY 3 más.")) << notice->body;
}

}  // namespace
}  // namespace tarvo::app
