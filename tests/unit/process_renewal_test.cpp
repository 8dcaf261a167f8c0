#include "shell/process_renewal.hpp"

#include <gtest/gtest.h>

namespace tarvo::shell {
namespace {

using namespace std::chrono_literals;

TEST(NeedsNewProcess, OnlyAGrantedPageUnknownToTheProcessThatCanBeLoadedAnew) {
  const CommittingPage renewed{.granted = true,
                               .known_to_process = false,
                               .method = "GET",
                               .status = 200,
                               .is_attachment = false,
                               .is_history_step = false};
  const struct {
    const char* why;
    CommittingPage page;
    bool expected;
  } cases[] = {
      {"granted, new to the process", renewed, true},
      {"a server's error page is shown too",
       [&] { auto p = renewed; p.status = 404; return p; }(), true},
      {"outside the grant", [&] { auto p = renewed; p.granted = false; return p; }(), false},
      {"the process knows it", [&] { auto p = renewed; p.known_to_process = true; return p; }(),
       false},
      {"a form sent by POST is never sent twice",
       [&] { auto p = renewed; p.method = "POST"; return p; }(), false},
      {"no content: nothing is shown", [&] { auto p = renewed; p.status = 204; return p; }(), false},
      {"reset content", [&] { auto p = renewed; p.status = 205; return p; }(), false},
      {"an attachment is saved", [&] { auto p = renewed; p.is_attachment = true; return p; }(),
       false},
      {"a step back keeps the history as it is",
       [&] { auto p = renewed; p.is_history_step = true; return p; }(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(needs_new_process(c.page), c.expected) << c.why;
}

TEST(ProcessRenewals, AFewAMinute) {
  ProcessRenewals renewals;
  const auto t = ProcessRenewals::Clock::time_point{} + 1h;
  EXPECT_TRUE(renewals.take(t));
  EXPECT_TRUE(renewals.take(t + 1s));
  EXPECT_TRUE(renewals.take(t + 2s));
  EXPECT_FALSE(renewals.take(t + 3s));
  EXPECT_FALSE(renewals.take(t + 59s));
  // A refusal is not counted: once the first is a minute old, one more goes.
  EXPECT_TRUE(renewals.take(t + 61s));
  EXPECT_FALSE(renewals.take(t + 61s));
  EXPECT_TRUE(renewals.take(t + 200s));
}

}  // namespace
}  // namespace tarvo::shell
