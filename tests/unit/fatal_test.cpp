/*
 * Checks how guard_hook wraps the callbacks that the platform calls. When the body returns, its
 * answer comes back and the app is left alone; when it throws, the hook's name and the error go to
 * standard error, the app is asked to exit with kFatalExitStatus, and the platform gets the
 * fallback answer. StoppableApp keeps the status so that the tests can read it afterwards.
 */
#include "shell/fatal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>

namespace tarvo::shell {
namespace {

using testing::HasSubstr;

// Only records how it was asked to stop.
class StoppableApp final : public App {
 public:
  Result<> create_window(WindowSpec) override { return {}; }
  Launcher& launcher() override { std::abort(); }
  Window* window(std::string_view) override { return nullptr; }
  Result<> install_menu_bar(const MenuBar&) override { return {}; }
  void prepare_connection(std::string_view) override {}
  void set_menu_command_handler(MenuCommandHook) override {}
  void call_later(std::chrono::milliseconds, std::function<void()>) override {}
  void exit(int status) override { exit_status = status; }
  // Stays empty until exit() is called, which keeps "never asked to stop" apart from a stop with
  // status 0.
  std::optional<int> exit_status;
};

TEST(GuardHook, AnswersAndLeavesTheLoopAloneWhenNothingThrows) {
  StoppableApp app;
  // The body gives 7 and the fallback is 0, so the check shows which of the two came back.
  EXPECT_EQ(guard_hook(app, "navigation", 0, [] { return 7; }), 7);
  bool ran = false;
  guard_hook(app, "setup", [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(app.exit_status);
}

TEST(GuardHook, AThrowingHookStopsTheLoopWithTheFatalStatusAndItsMessage) {
  const struct {
    const char* name;
    void (*body)();
    const char* message;
  } cases[] = {
      {"std::exception", [] { throw std::runtime_error("the window is gone"); },
       "unrecoverable error in the setup hook: the window is gone"},
      {"out of memory", [] { throw std::bad_alloc(); },
       "unrecoverable error in the setup hook: std::bad_alloc"},
      {"anything else", [] { throw 42; },
       "unrecoverable error in the setup hook: an exception that is not a std::exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each row, or a status left by the row before could pass the last check.
    StoppableApp app;
    testing::internal::CaptureStderr();
    guard_hook(app, "setup", c.body);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message));
    EXPECT_EQ(app.exit_status, kFatalExitStatus);
  }
}

TEST(GuardHook, AThrowingCallbackGivesThePlatformTheFallbackAnswer) {
  StoppableApp app;
  testing::internal::CaptureStderr();
  // The body only throws, so its return type is written out: deduced, it would be void instead of
  // the int that the fallback has.
  const int answer =
      guard_hook(app, "navigation", -1, []() -> int { throw std::logic_error("bad url"); });
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("unrecoverable error in the navigation hook: bad url"));
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(app.exit_status, kFatalExitStatus);
}

}  // namespace
}  // namespace tarvo::shell
