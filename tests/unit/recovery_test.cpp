#include "shell/recovery.hpp"

#include <gtest/gtest.h>

namespace tarvo::shell {
namespace {

using namespace std::chrono_literals;

TEST(CrashBudget, ReloadsAtOnceUntilTheThirdDeathInAMinute) {
  CrashBudget budget;
  const auto t = CrashBudget::Clock::time_point{} + 1h;
  EXPECT_TRUE(budget.reload_at_once(t));
  EXPECT_TRUE(budget.reload_at_once(t + 10s));
  EXPECT_FALSE(budget.reload_at_once(t + 20s));
  EXPECT_FALSE(budget.reload_at_once(t + 50s));
  // Once the earlier deaths are more than a minute old, the next is reloaded at once again.
  EXPECT_TRUE(budget.reload_at_once(t + 200s));
}

TEST(RecoveryPage, ReturnsToTheStudioPageOnly) {
  const struct {
    const char* shown;
    RecoveryStart start;
    const char* page;
  } cases[] = {
      {"https://app.tarvorecords.es/dashboard/calendar?week=2#hoy", RecoveryStart::kProbe,
       "tarvo://localhost/"
       "index.html?return=https%3A%2F%2Fapp.tarvorecords.es%2Fdashboard%2Fcalendar"
       "%3Fweek%3D2%23hoy"},
      {"https://app.tarvorecords.es/a b&c=d", RecoveryStart::kOffline,
       "tarvo://localhost/"
       "index.html?return=https%3A%2F%2Fapp.tarvorecords.es%2Fa%20b%26c%3Dd&offline=1"},
      {"tarvo://localhost/index.html", RecoveryStart::kProbe, "tarvo://localhost/index.html"},
      {"", RecoveryStart::kOffline, "tarvo://localhost/index.html?offline=1"},
      // Dying again while on the way back keeps the way back.
      {"tarvo://localhost/index.html?return=https%3A%2F%2Fx%2Fa&offline=1", RecoveryStart::kOffline,
       "tarvo://localhost/index.html?return=https%3A%2F%2Fx%2Fa&offline=1"},
      {"https://x/", RecoveryStart::kInsecure,
       "tarvo://localhost/index.html?return=https%3A%2F%2Fx%2F&insecure=1"},
      {"https://x/", RecoveryStart::kCrashed,
       "tarvo://localhost/index.html?return=https%3A%2F%2Fx%2F&crashed=1"},
      // The notice that the page keeps stopping, dying itself, stays that notice.
      {"tarvo://localhost/index.html?return=https%3A%2F%2Fx%2Fa&crashed=1", RecoveryStart::kCrashed,
       "tarvo://localhost/index.html?return=https%3A%2F%2Fx%2Fa&crashed=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(recovery_page("index.html", c.shown, c.start), c.page);
  }
}

}  // namespace
}  // namespace tarvo::shell
