/*
 * Runs the application's start against a fake shell back end and checks what was asked of the
 * shell. A test fills in the fake's script (windows already there, a menu bar error, close
 * requests, run events), calls run_application or run, then compares the exit status and
 * backend.log, whose calls list keeps the order. Cases in which the process itself ends run in a
 * child through EXPECT_EXIT. The last two tests skip the start and hand an event straight to
 * on_run_event with a FakeApp.
 */
#include "app/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/lifecycle.hpp"
#include "app/target.hpp"
#include "fake_shell.hpp"

namespace tarvo::app {
namespace {

using tarvo::fakes::FakeBackend;
using ::testing::ElementsAre;
using ::testing::ExitedWithCode;

// What the program asked of the shell once the run loop was ready.
std::vector<std::string> after_ready(const fakes::ShellLog& log) {
  // Without a "ready" entry, find gives the end and the result is empty, so the comparison fails.
  // Dropping the earlier calls keeps these tests free of the host lookup, which depends on the
  // environment.
  const auto ready = std::find(log.calls.begin(), log.calls.end(), "ready");
  return {ready, log.calls.end()};
}

// For a FakeApp built by hand: the labels name windows that exist from the start, with no "create
// window" entry in the log.
fakes::Script with_windows(std::vector<std::string> labels) {
  fakes::Script script;
  script.preexisting_windows = std::move(labels);
  return script;
}

class Startup : public ::testing::Test {
 protected:
  // Clears what an earlier test or the caller's environment left, so a test that sets nothing
  // looks up the default host, app.tarvorecords.es.
  void SetUp() override { unsetenv("TARVO_APP_URL"); }
};

TEST_F(Startup, OpensTheMainWindowOnTheSplashPage) {
  setenv("TARVO_APP_URL", "http://127.0.0.1:8080", 1);
  FakeBackend backend;
  EXPECT_EQ(run_application(backend), 0);

  // An ASSERT, because element 0 is read next and an empty list must stop the test here.
  ASSERT_EQ(backend.log.created_windows.size(), 1u);
  const shell::WindowSpec& main = backend.log.created_windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.first_page, "index.html");
  EXPECT_EQ(main.title, "Tarvo Studios");
  EXPECT_EQ(main.inner_size.width, 1280);
  EXPECT_EQ(main.inner_size.height, 860);
  ASSERT_TRUE(main.min_inner_size);
  EXPECT_EQ(main.min_inner_size->width, 960);
  EXPECT_EQ(main.min_inner_size->height, 620);
  EXPECT_TRUE(main.remember_state);
  ASSERT_TRUE(main.background);
  EXPECT_EQ(main.background->red, 11);
  EXPECT_EQ(main.background->green, 11);
  EXPECT_EQ(main.background->blue, 11);
  EXPECT_EQ(main.background->alpha, 255);
  EXPECT_EQ(main.init_script, init_script("http://127.0.0.1:8080", "desktop"));
  EXPECT_EQ(main.title_bar_style, shell::TitleBarStyle::kOverlay);
  EXPECT_TRUE(main.hidden_title);
  ASSERT_TRUE(main.traffic_light_position);
  EXPECT_EQ(main.traffic_light_position->x, 18);
  EXPECT_EQ(main.traffic_light_position->y, 22);
  // The studio's host is looked up first; the menu bar and its handler are in place before
  // the window that shows them.
  EXPECT_THAT(backend.log.calls,
              ElementsAre("prepare connection 127.0.0.1", "install menu bar",
                          "set menu command handler", "create window main", "ready"));
}

TEST_F(Startup, TheWindowsNavigationHooksHoldTheTargetsHost) {
  setenv("TARVO_APP_URL", "https://Studio.Example:8443/app/", 1);
  FakeBackend backend;
  ASSERT_EQ(run_application(backend), 0);
  ASSERT_EQ(backend.log.created_windows.size(), 1u);
  const shell::WindowSpec& main = backend.log.created_windows[0];
  ASSERT_TRUE(main.on_navigation && main.on_new_window && main.on_download);

  constexpr auto kClick = shell::NavigationCause::kUserGesture;
  constexpr auto kOnItsOwn = shell::NavigationCause::kPage;
  // Host matching ignores the target's capitals, port 8443 and path, and takes in subdomains:
  // cdn.studio.example belongs to Studio.Example.
  EXPECT_TRUE(main.on_navigation(*url::parse("https://cdn.studio.example/x"), kClick));
  // A foreign address is refused in the window, but as the user clicked it, it goes to the
  // launcher and becomes the first entry of opened.
  EXPECT_FALSE(main.on_navigation(*url::parse("https://example.com/"), kClick));
  // The target's own host is not sent to the launcher and does not use up the page's turn:
  // example.org, next, is still opened. That one does use it, so both example.net addresses are
  // dropped.
  main.on_new_window(*url::parse("https://studio.example/popup"), kOnItsOwn);
  main.on_new_window(*url::parse("https://example.org/"), kOnItsOwn);
  // Both hooks count against one bound: the page on its own has had its turn.
  EXPECT_FALSE(main.on_navigation(*url::parse("https://example.net/b"), kOnItsOwn));
  main.on_new_window(*url::parse("https://example.net/a"), kOnItsOwn);
  EXPECT_THAT(backend.log.opened, ElementsAre("https://example.com/", "https://example.org/"));
}

TEST_F(Startup, ContextThreadHasAnExplicit8MiBStack) {
  // Static, so that the lambda can write to it without a capture.
  static std::size_t seen_stack = 0;
  StartupOptions options;
  options.create_thread = [](pthread_t* thread, const pthread_attr_t* attributes,
                             void* (*start)(void*), void* arg) {
    // Reads the size from the attributes, then passes everything on to the real pthread_create so
    // that the start runs to its end. The expected value is 8 * 1024 * 1024 = 8388608 bytes.
    pthread_attr_getstacksize(attributes, &seen_stack);
    return pthread_create(thread, attributes, start, arg);
  };
  FakeBackend backend;
  EXPECT_EQ(run_application(backend, options), 0);
  EXPECT_EQ(seen_stack, 8u * 1024 * 1024);
  EXPECT_TRUE(backend.log.built);
  EXPECT_EQ(backend.log.plugins, 1);  // the notification plug-in, and only it
}

// The label "main" is already taken, so window creation fails after the menu bar and its handler
// are in place. "exit 101" then stands where "create window main" and "ready" would, and
// run_application returns that status.
TEST_F(Startup, SetupFailureStopsTheLoopBeforeTheReadyEvent) {
  FakeBackend backend;
  backend.script.preexisting_windows = {"main"};
  EXPECT_EQ(run_application(backend), 101);
  EXPECT_THAT(backend.log.calls,
              ElementsAre("prepare connection app.tarvorecords.es", "install menu bar",
                          "set menu command handler", "exit 101"));
  EXPECT_TRUE(backend.log.created_windows.empty());
}

// The refusal comes one step earlier than the taken label above: not even "install menu bar" is
// logged, and the exit follows the host lookup directly.
TEST_F(Startup, AMenuBarThePlatformRefusesFailsTheSetupHook) {
  FakeBackend backend;
  backend.script.menu_bar_error = "cannot bind <Primary>6";
  EXPECT_EQ(run_application(backend), 101);
  // No handler, no window, no ready event.
  EXPECT_THAT(backend.log.calls, ElementsAre("prepare connection app.tarvorecords.es", "exit 101"));
  EXPECT_FALSE(backend.log.menu_bar);
  EXPECT_TRUE(backend.log.created_windows.empty());
}

using StartupDeathTest = Startup;

// Each statement runs in a child process, whose exit status and error output are matched. The text
// is a regular expression, not a plain string.
TEST_F(StartupDeathTest, FatalErrorsEndTheProcessWith101) {
  EXPECT_EXIT(
      {
        FakeBackend backend;
        backend.script.preexisting_windows = {"main"};
        run(backend);
      },
      ExitedWithCode(101),
      "Failed to setup app: error encountered during setup hook: label \"main\" is taken");

  // The dot in "CmdOrCtrl.6" matches the plus sign of the message, since a bare + would be a
  // repeat operator in the pattern.
  EXPECT_EXIT(
      {
        FakeBackend backend;
        backend.script.menu_bar_error = "GTK cannot bind the accelerator \"CmdOrCtrl+6\"";
        run(backend);
      },
      ExitedWithCode(101),
      "Failed to setup app: error encountered during setup hook: GTK cannot bind the "
      "accelerator \"CmdOrCtrl.6\"");

  EXPECT_EXIT(
      {
        StartupOptions options;
        options.create_thread = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
          return EAGAIN;
        };
        FakeBackend backend;
        backend.abort_on_build = true;
        run_application(backend, options);
      },
      ExitedWithCode(101), "unable to create thread with 8MiB stack: Resource temporarily");

  // The pattern's middle part lets other output, line breaks included, stand between the two
  // messages, but the version error must come first.
  EXPECT_EXIT(
      {
        StartupOptions options;
        options.sources.app_config = R"({"version": "0.2"})";
        FakeBackend backend;
        backend.abort_on_build = true;  // a failed context must never reach the build
        run_application(backend, options);
      },
      ExitedWithCode(101), "invalid version \"0.2\"(.|\n)*application context failed");

  // A failed build ends the process inside run_application, unlike a failed setup, which comes
  // back as a return value of 101.
  EXPECT_EXIT(
      {
        FakeBackend backend;
        backend.build_error = "no display";
        run_application(backend);
      },
      ExitedWithCode(101), "failed to build the application: no display");
}

// run ends the process on success too; if it returned, EXPECT_EXIT would fail.
TEST_F(StartupDeathTest, AnOrdinaryQuitEndsWithZero) {
  EXPECT_EXIT(
      {
        FakeBackend backend;
        run(backend);
      },
      ExitedWithCode(0), "");
}

// Both windows get a close request, but only "main" is hidden and kept; "other" really closes.
TEST(WindowLifecycle, ClosingTheMainWindowHidesIt) {
  FakeBackend backend;
  backend.script.preexisting_windows = {"other"};
  backend.script.close_requests = {"main", "other"};
  EXPECT_EQ(run_application(backend), 0);
  EXPECT_THAT(after_ready(backend.log),
              ElementsAre("ready", "hide main", "kept main", "closed other"));
}

// kExit adds no entry. Each kReopen gives show, then focus, whether its second field is false or
// true, hence two equal pairs after the close.
TEST(WindowLifecycle, ReopeningShowsThenFocusesTheMainWindow) {
  FakeBackend backend;
  backend.script.close_requests = {"main"};
  backend.script.run_events = {{shell::RunEvent::Kind::kExit},
                               {shell::RunEvent::Kind::kReopen, false},
                               {shell::RunEvent::Kind::kReopen, true}};
  EXPECT_EQ(run_application(backend), 0);
  EXPECT_THAT(after_ready(backend.log), ElementsAre("ready", "hide main", "kept main", "show main",
                                                    "focus main", "show main", "focus main"));
}

TEST(WindowLifecycle, FocusIsSentEvenWhenShowFails) {
  fakes::ShellLog log;
  fakes::FakeLauncher launcher(log);
  fakes::FakeApp app(log, launcher, with_windows({"main"}), nullptr, {});
  // Requests to this window now fail but are still logged, so the log shows that a failed show
  // does not cut off the focus.
  app.fake_window("main")->fail_requests = true;
  on_run_event(app, {shell::RunEvent::Kind::kReopen});
  EXPECT_THAT(log.calls, ElementsAre("show main", "focus main"));
}

// "other" is not taken in place of the absent main window.
TEST(WindowLifecycle, ReopenWithoutAMainWindowDoesNothing) {
  fakes::ShellLog log;
  fakes::FakeLauncher launcher(log);
  fakes::FakeApp app(log, launcher, with_windows({"other"}), nullptr, {});
  on_run_event(app, {shell::RunEvent::Kind::kReopen});
  EXPECT_TRUE(log.calls.empty());
}

}  // namespace
}  // namespace tarvo::app
