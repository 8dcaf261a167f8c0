/*
 * Checks the two decisions behind giving a page a new process: needs_new_process judges the page
 * from its properties, and ProcessRenewals limits how often it may happen. The first is a plain
 * function of CommittingPage. The second remembers the renewals it granted, so its calls run in
 * time order on one object.
 */
#include "shell/process_renewal.hpp"

#include <gtest/gtest.h>

namespace tarvo::shell {
namespace {

using namespace std::chrono_literals;

TEST(NeedsNewProcess, OnlyAGrantedPageUnknownToTheProcessThatCanBeLoadedAnew) {
  // Each case changes one thing in a page that needs a new process.
  const struct {
    const char* why;
    void (*change)(CommittingPage&);
    bool expected;
  } cases[] = {
      {"granted, new to the process", [](CommittingPage&) {}, true},
      {"a server's error page is shown too", [](CommittingPage& p) { p.status = 404; }, true},
      {"outside the grant", [](CommittingPage& p) { p.granted = false; }, false},
      {"the process knows it", [](CommittingPage& p) { p.known_to_process = true; }, false},
      {"a form sent by POST is never sent twice", [](CommittingPage& p) { p.method = "POST"; },
       false},
      {"no content: nothing is shown", [](CommittingPage& p) { p.status = 204; }, false},
      {"reset content", [](CommittingPage& p) { p.status = 205; }, false},
      {"an attachment is saved", [](CommittingPage& p) { p.is_attachment = true; }, false},
      {"a step back keeps the history as it is",
       [](CommittingPage& p) { p.is_history_step = true; }, false},
      {"a redirect's target may work once only", [](CommittingPage& p) { p.is_redirected = true; },
       false},
  };
  for (const auto& c : cases) {
    // Built afresh for each case, so that a change made by one never reaches the next.
    CommittingPage page{.granted = true,
                        .known_to_process = false,
                        .method = "GET",
                        .status = 200,
                        .is_attachment = false,
                        .is_history_step = false,
                        .is_redirected = false};
    c.change(page);
    EXPECT_EQ(needs_new_process(page), c.expected) << c.why;
  }
}

TEST(ProcessRenewals, AFewAMinute) {
  ProcessRenewals renewals;
  // Time is handed in, so the test needs no waiting.
  const auto t = ProcessRenewals::Clock::time_point{} + 1h;
  EXPECT_TRUE(renewals.take(t));
  EXPECT_TRUE(renewals.take(t + 1s));
  EXPECT_TRUE(renewals.take(t + 2s));
  EXPECT_FALSE(renewals.take(t + 3s));
  // The renewals granted at 0, 1 and 2 seconds are all still within the minute.
  EXPECT_FALSE(renewals.take(t + 59s));
  // A refusal is not counted: once the first is a minute old, one more goes.
  EXPECT_TRUE(renewals.take(t + 61s));
  // The one granted at 1 second is now exactly 60 seconds old and still counts; with those at 2
  // and 61 the three places are taken.
  EXPECT_FALSE(renewals.take(t + 61s));
  EXPECT_TRUE(renewals.take(t + 200s));
}

}  // namespace
}  // namespace tarvo::shell
