#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "downloads/download_list.hpp"

namespace tarvo::downloads {
namespace {

using enum DownloadState;
using enum DownloadAction;
using namespace std::chrono_literals;

DownloadRow row_in(DownloadState state, bool can_pause = false, bool can_retry = false,
                   std::string path = "/d/mezcla.wav") {
  DownloadRow row;
  row.file_name = "mezcla.wav";
  row.path = std::move(path);
  row.state = state;
  row.can_pause = can_pause;
  row.can_retry = can_retry;
  return row;
}

TEST(DownloadList, EachStateOffersTheActionsThatApplyToIt) {
  const struct {
    DownloadRow row;
    std::vector<DownloadAction> actions;
  } cases[] = {
      {row_in(kDownloading, true), {kPause, kCancel}},
      {row_in(kDownloading, false), {kCancel}},  // the engine's own transfer cannot pause
      {row_in(kRetrying, true), {kPause, kCancel}},
      {row_in(kPaused, true), {kResume, kCancel}},
      {row_in(kCompleted), {kShow, kOpen}},
      {row_in(kVerified, false, true), {kShow, kOpen}},
      {row_in(kCompleted, false, true, ""), {}},  // the file is gone: nothing to show
      // Set aside: looked at, fetched again, never opened as the delivery.
      {row_in(kUnverified, false, true), {kRetry, kShow}},
      {row_in(kUnverified, false, false, ""), {}},
      {row_in(kFailed, false, true, ""), {kRetry}},
      {row_in(kFailed, false, false, ""), {}},  // a form's answer cannot be asked again
  };
  for (const auto& c : cases) {
    EXPECT_EQ(actions_for(c.row), c.actions)
        << static_cast<int>(c.row.state) << " pause " << c.row.can_pause << " retry "
        << c.row.can_retry << " path '" << c.row.path << "'";
  }
}

// Records what the list tells and what the panel asked of the transfer.
struct Recorder : DownloadListObserver, DownloadActions {
  std::vector<std::string> told;
  void on_row_added(const DownloadRow& row) override {
    told.push_back("+" + std::to_string(row.id));
  }
  void on_row_changed(const DownloadRow& row) override {
    told.push_back("~" + std::to_string(row.id));
  }
  void on_row_removed(DownloadId id) override { told.push_back("-" + std::to_string(id)); }
  void pause(DownloadId id) override { told.push_back("pause " + std::to_string(id)); }
  void resume(DownloadId id) override { told.push_back("resume " + std::to_string(id)); }
  void cancel(DownloadId id) override { told.push_back("cancel " + std::to_string(id)); }
  void retry(DownloadId id) override { told.push_back("retry " + std::to_string(id)); }
  void show(DownloadId id) override { told.push_back("show " + std::to_string(id)); }
  void open(DownloadId id) override { told.push_back("open " + std::to_string(id)); }
};

TEST(DownloadList, TellsObserversAndActsOnlyAsTheRowAllows) {
  DownloadList list;
  auto recorder = std::make_shared<Recorder>();
  list.add_observer(recorder.get());
  const DownloadId a = list.add(row_in(kDownloading), recorder);
  const DownloadId b = list.add(row_in(kDownloading, true), recorder);
  EXPECT_NE(a, b);
  EXPECT_FALSE(list.perform(a, kPause));  // not offered: nothing asked
  EXPECT_TRUE(list.perform(b, kPause));
  EXPECT_FALSE(list.perform(a, kOpen));  // not finished yet
  list.set_state(a, kVerified);
  EXPECT_TRUE(list.perform(a, kOpen));
  list.remove(b);
  EXPECT_FALSE(list.perform(b, kCancel));  // gone
  EXPECT_EQ(list.find(b), nullptr);
  list.remove_observer(recorder.get());
  list.set_state(a, kFailed, "x");
  EXPECT_EQ(recorder->told,
            (std::vector<std::string>{"+1", "+2", "pause 2", "~1", "open 1", "-2"}));
  EXPECT_EQ(list.find(a)->failure_reason, "x");
}

TEST(DownloadList, KeepsABoundedNumberOfFinishedRowsOldestGoingFirst) {
  DownloadList list(3);
  auto recorder = std::make_shared<Recorder>();
  // Two of an earlier session come back; the one under way there is not a finished row.
  list.restore({row_in(kCompleted), row_in(kDownloading), row_in(kFailed)}, recorder);
  ASSERT_EQ(list.rows().size(), 2u);
  EXPECT_TRUE(list.rows()[0].earlier_session);
  EXPECT_FALSE(list.has_this_session());
  const DownloadId running = list.add(row_in(kDownloading), recorder);
  EXPECT_TRUE(list.has_this_session());
  const DownloadId done = list.add(row_in(kVerified), recorder);
  const DownloadId later = list.add(row_in(kDownloading), recorder);
  list.set_state(later, kCompleted);  // the fourth finished: the oldest goes
  std::vector<DownloadId> ids;
  for (const auto& r : list.rows()) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<DownloadId>{2, running, done, later}));
  list.add(row_in(kFailed), recorder);
  ids.clear();
  for (const auto& r : list.finished_rows()) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<DownloadId>{done, later, 6}));  // the one under way stays
  EXPECT_NE(list.find(running), nullptr);
}

// As the transfers do: a row let go of takes its kept bytes along, and reacting to that
// may remove rows of its own.
struct LetsGoOfKeptBytes : DownloadListObserver {
  DownloadList* list = nullptr;
  std::vector<DownloadId> let_go;
  void on_row_added(const DownloadRow&) override {}
  void on_row_changed(const DownloadRow&) override {}
  void on_row_removed(DownloadId id) override {
    let_go.push_back(id);
    // Whatever is still listed is readable meanwhile.
    for (const auto& r : list->rows()) EXPECT_NE(r.id, id);
  }
};

TEST(DownloadList, RowsWhoseBytesWaitAreBoundedApartFromOtherFinishedOnes) {
  DownloadList list(DownloadList::kKeptFinished, 2);
  auto actions = std::make_shared<Recorder>();
  LetsGoOfKeptBytes observer;
  observer.list = &list;
  list.add_observer(&observer);
  const DownloadId given_up = list.add(row_in(kDownloading, true, true), actions);
  list.set_state(given_up, kFailed, "x", BytesKept::kYes);
  for (std::size_t i = 0; i <= DownloadList::kKeptFinished; ++i) {
    const DownloadId done = list.add(row_in(kDownloading), actions);
    list.set_state(done, kCompleted);
  }
  // Fifty-one ended after it: the oldest of them went, the row with kept bytes stays.
  ASSERT_EQ(observer.let_go, (std::vector<DownloadId>{given_up + 1}));
  ASSERT_NE(list.find(given_up), nullptr);
  EXPECT_EQ(list.find(given_up)->bytes_kept, BytesKept::kYes);
  EXPECT_EQ(list.rows().size(), DownloadList::kKeptFinished + 1);

  // A new state says anew whether bytes wait: retried and failed for good, it is counted
  // with the others and goes first, being the oldest.
  list.set_state(given_up, kDownloading);
  EXPECT_EQ(list.find(given_up)->bytes_kept, BytesKept::kNo);
  list.set_state(given_up, kFailed, "y");
  EXPECT_EQ(list.find(given_up), nullptr);

  // Beyond their own bound, the oldest rows with kept bytes go too.
  std::vector<DownloadId> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(list.add(row_in(kDownloading, true, true), actions));
    list.set_state(waiting.back(), kFailed, "x", BytesKept::kYes);
  }
  EXPECT_EQ(list.find(waiting[0]), nullptr);
  EXPECT_NE(list.find(waiting[1]), nullptr);
  EXPECT_NE(list.find(waiting[2]), nullptr);
  list.remove_observer(&observer);
}

TEST(DownloadList, ProgressIsToldAtMostFourTimesASecondAndStateChangesAtOnce) {
  DownloadList list;
  Recorder recorder;
  list.add_observer(&recorder);
  const DownloadId id = list.add(row_in(kDownloading), nullptr);
  const DownloadList::Clock::time_point start;
  for (int ms = 0; ms <= 1000; ms += 50) list.progress(id, ms * 1000, 2'000'000, start + ms * 1ms);
  list.set_state(id, kCompleted);
  list.progress(id, 5, 2'000'000, start + 2s);  // a late report changes nothing finished
  EXPECT_EQ(recorder.told, (std::vector<std::string>{"+1", "~1", "~1", "~1", "~1", "~1", "~1"}));
  EXPECT_EQ(list.find(id)->received, 1'000'000u);
  EXPECT_EQ(list.find(id)->speed, 0);
}

TEST(DownloadList, SpeedIsSmoothedAndTimeLeftFollowsIt) {
  const DownloadList::Clock::time_point start;
  const struct {
    std::string what;
    std::vector<std::pair<int, std::uint64_t>> samples;  // (ms, bytes received)
    double speed;
  } cases[] = {
      {"steady 2 MB/s", {{0, 0}, {500, 1'000'000}, {1000, 2'000'000}, {1500, 3'000'000}}, 2e6},
      {"too soon to tell", {{0, 0}, {400, 1'000'000}}, 0},
      // From 2 MB/s to 4 MB/s: a 0.5 s step goes 1 - e^(-1/6) of the way.
      {"a change is followed smoothly",
       {{0, 0}, {500, 1'000'000}, {1000, 3'000'000}},
       2e6 + 2e6 * (1 - std::exp(-0.5 / 3))},
      // Fewer bytes than before: the file started over; the speed is measured afresh.
      {"started over", {{0, 0}, {500, 1'000'000}, {1000, 10}, {1500, 510}}, 1000},
  };
  for (const auto& c : cases) {
    DownloadList list;
    const DownloadId id = list.add(row_in(kDownloading), nullptr);
    for (const auto& [ms, bytes] : c.samples) {
      list.progress(id, bytes, 10'000'000, start + ms * 1ms);
    }
    EXPECT_NEAR(list.find(id)->speed, c.speed, 1) << c.what;
  }
  DownloadRow row = row_in(kDownloading);
  row.total = 10'000'000;
  row.received = 4'000'000;
  row.speed = 2e6;
  EXPECT_EQ(seconds_left(row), 3.0);
  row.state = kPaused;
  EXPECT_EQ(seconds_left(row), std::nullopt);
  row.state = kDownloading;
  row.total.reset();
  EXPECT_EQ(seconds_left(row), std::nullopt);
}

TEST(DownloadList, APausedDownloadStopsMovingAndMeasuresAfreshWhenResumed) {
  DownloadList list;
  const DownloadId id = list.add(row_in(kDownloading, true), nullptr);
  const DownloadList::Clock::time_point start;
  list.progress(id, 0, 4'000'000, start);
  list.progress(id, 1'000'000, 4'000'000, start + 500ms);
  list.set_state(id, kPaused);
  EXPECT_EQ(list.find(id)->speed, 0);
  list.set_state(id, kDownloading);
  // Ten seconds later, 500 kB more in half a second: 1 MB/s, not 1.5 MB over 10.5 s.
  list.progress(id, 1'000'000, 4'000'000, start + 10s);
  list.progress(id, 1'500'000, 4'000'000, start + 10500ms);
  EXPECT_NEAR(list.find(id)->speed, 1e6, 1);
}

}  // namespace
}  // namespace tarvo::downloads
