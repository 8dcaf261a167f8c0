/*
 * Checks the menu from its layout to the effect of each command. The layout is turned into lines
 * of text and compared whole, and the accelerator parser is tested by itself. Commands are then
 * passed to handle_menu_command with a fake application, whose shared log tells a script run in
 * the main window from an address handed to the opener. One test goes through run_application
 * instead, to cover the order of start-up and the handler that is installed there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menu_bar.hpp"
#include "app/menu_commands.hpp"
#include "app/startup.hpp"
#include "fake_shell.hpp"

namespace tarvo::app {
namespace {

using shell::StandardItem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One line per entry: "id | label | accelerator" for the program's own entries (marked
// when disabled or when the accelerator does not parse), the platform item's name for
// standard ones, "---" for a separator.
std::string describe(const shell::MenuEntry& entry) {
  if (std::holds_alternative<shell::Separator>(entry)) return "---";
  if (const auto* item = std::get_if<StandardItem>(&entry)) {
    // Indexed by the value of the enumerator, so the names must stay in the order in which
    // StandardItem declares its items. A new item needs its name at the same place here, or the
    // lines for other items go wrong and the last one reads past the end.
    static const char* const kNames[] = {"About",      "Services", "Hide",     "Hide Others",
                                         "Show All",   "Quit",     "Undo",     "Redo",
                                         "Cut",        "Copy",     "Paste",    "Select All",
                                         "Fullscreen", "Minimize", "Maximize", "Close Window"};
    return kNames[static_cast<int>(*item)];
  }
  const auto& custom = std::get<shell::CustomEntry>(entry);
  // An entry without an accelerator still gets the second bar, so its line ends in " | ", as the
  // entries of the last submenu do.
  std::string line =
      custom.identifier + " | " + custom.label + " | " + custom.accelerator.value_or("");
  if (!custom.enabled) line += " (disabled)";
  // None of the expected lines carries this mark, so the layout test also fails when an
  // accelerator in the menu can't be parsed.
  if (custom.accelerator && !shell::parse_accelerator(*custom.accelerator)) line += " (unbindable)";
  return line;
}

TEST(MenuBar, HasTheSixSubmenusWithTheirEntriesInOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Tarvo Studios",
       {"About", "---", "Services", "---", "Hide", "Hide Others", "Show All", "---", "Quit"}},
      {"Ir a",
       {"nav:/dashboard | Inicio | CmdOrCtrl+1",
        "nav:/dashboard/calendar | Calendario | CmdOrCtrl+2",
        "nav:/dashboard/activity | Actividad | CmdOrCtrl+3",
        "nav:/dashboard/payments | Cobros | CmdOrCtrl+4",
        "nav:/dashboard/integrations | Integraciones | CmdOrCtrl+5",
        "nav:/dashboard/settings | Ajustes | CmdOrCtrl+,"}},
      {"Edición", {"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"}},
      {"Ver",
       {"reload | Recargar | CmdOrCtrl+R", "back | Atrás | CmdOrCtrl+[",
        "forward | Adelante | CmdOrCtrl+]", "---", "Fullscreen"}},
      {"Ventana", {"Minimize", "Maximize", "---", "Close Window"}},
      {"Ayuda",
       {"web | Tarvo Records (web) | ", "services | Mezcla y máster en Tarvo Records | ",
        "mail | Escribir al estudio | "}},
  };
  const shell::MenuBar menu_bar = menu_bar_layout();
  // Must stop the test on a different count, because the loop below indexes menu_bar up to the
  // size of expected.
  ASSERT_EQ(menu_bar.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(menu_bar[i].title, expected[i].first);
    EXPECT_TRUE(menu_bar[i].enabled);
    std::vector<std::string> entries;
    for (const auto& entry : menu_bar[i].entries) entries.push_back(describe(entry));
    EXPECT_EQ(entries, expected[i].second);
  }
}

TEST(MenuBar, NavItemPutsThePathRightAfterThePrefix) {
  // The path is joined on as it stands: the space in "/a b" is not encoded, and an empty path
  // leaves the bare prefix, a command that leads to the origin itself.
  EXPECT_EQ(nav_item("/a b", "X", "CmdOrCtrl+9"),
            (shell::CustomEntry{"nav:/a b", "X", true, "CmdOrCtrl+9"}));
  EXPECT_EQ(nav_item("", "Y", "CmdOrCtrl+0").identifier, "nav:");
}

TEST(Accelerator, ParsesModifiersAndOneKey) {
  struct Case {
    const char* text;
    bool ok;
    // Rows that must fail leave these out; the loop goes on to the next row before it would
    // compare them.
    bool primary = false, shift = false, alt = false;
    char key = 0;
  };
  // A plus sign both separates and can be the key: "CmdOrCtrl++" gives the primary modifier and
  // '+', while "CmdOrCtrl+" ends before any key and is refused.
  const Case cases[] = {
      {"CmdOrCtrl+1", true, true, false, false, '1'},
      {"CmdOrCtrl+,", true, true, false, false, ','},
      {"CmdOrCtrl++", true, true, false, false, '+'},
      {"Shift+CmdOrCtrl+Z", true, true, true, false, 'Z'},
      {"Alt+[", true, false, false, true, '['},
      {"", false},
      {"CmdOrCtrl+", false},
      {"CmdOrCtrl+F11", false},  // one key only
      {"Ctrl+R", false},         // unknown modifier
      {"CmdOrCtrl+CmdOrCtrl+R", false},
      {"CmdOrCtrl+ ", false},
      {"CmdOrCtrl+\xc3\xb1", false},  // not ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = shell::parse_accelerator(c.text);
    // Ends the test on a mismatch, since the lines below read through parsed and need it to hold a
    // value.
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(parsed->primary, c.primary);
    EXPECT_EQ(parsed->shift, c.shift);
    EXPECT_EQ(parsed->alt, c.alt);
    EXPECT_EQ(parsed->key, c.key);
  }
}

// A running application with a main window, as the menu command handler sees it.
struct Commands : ::testing::Test {
  // Declared first because the launcher and the app keep references to it; members are built in
  // this order and destroyed in reverse.
  fakes::ShellLog log;
  fakes::FakeLauncher launcher{log};
  fakes::FakeApp app{log, launcher, with_main(), nullptr, {}};

  // Static, as it runs while the fixture's members are still being initialised.
  static fakes::Script with_main() {
    fakes::Script script;
    script.preexisting_windows = {"main"};
    return script;
  }
};

TEST_F(Commands, EachCommandDoesItsOneThing) {
  struct Case {
    const char* origin;
    // A std::string and not a char pointer, so that the row with "back" and a zero byte keeps all
    // five bytes. Cut at the zero, it would be the real command "back" and would navigate.
    std::string command;
    std::vector<std::string> calls;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"http://127.0.0.1:3000",
       "nav:/dashboard/calendar",
       {"eval window.location.assign(\"http://127.0.0.1:3000/dashboard/calendar\") main"},
       {}},
      {"http://127.0.0.1:3000",
       "nav:",
       {"eval window.location.assign(\"http://127.0.0.1:3000\") main"},
       {}},
      // The origin as it was given: its slash and the path's make two.
      {"https://studio.example/",
       "nav:/dashboard",
       {"eval window.location.assign(\"https://studio.example//dashboard\") main"},
       {}},
      // Any command that starts with the prefix navigates, whatever follows.
      {"https://studio.example",
       "nav:reload",
       {"eval window.location.assign(\"https://studio.examplereload\") main"},
       {}},
      {"https://studio.example", "reload", {"eval window.location.reload() main"}, {}},
      {"https://studio.example", "back", {"eval window.history.back() main"}, {}},
      {"https://studio.example", "forward", {"eval window.history.forward() main"}, {}},
      {"https://studio.example", "web", {}, {"https://tarvorecords.es"}},
      {"https://studio.example",
       "services",
       {},
       {"https://tarvorecords.es/mezcla-y-master-online"}},
      {"https://studio.example", "mail", {}, {"mailto:estudio@tarvorecords.es"}},
      // Exact bytes only.
      {"https://studio.example", "Reload", {}, {}},
      {"https://studio.example", "NAV:/dashboard", {}, {}},
      {"https://studio.example", "web ", {}, {}},
      {"https://studio.example", "nav", {}, {}},
      {"https://studio.example", std::string("back\0", 5), {}, {}},
      {"https://studio.example", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The log is shared by all rows of this test, so each row starts from empty lists.
    log.calls.clear();
    log.opened.clear();
    handle_menu_command(app, c.origin, c.command);
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(log.opened, c.opened);
  }
}

TEST_F(Commands, AnOriginThatWouldBreakTheScriptStaysInsideTheString) {
  struct Case {
    const char* origin;
    const char* path;
    const char* script;
  };
  const Case cases[] = {
      {"http://x/');alert(1);('", "/dashboard",
       "window.location.assign(\"http://x/');alert(1);('/dashboard\")"},
      {"http://x/\");alert(1);(\"", "",
       "window.location.assign(\"http://x/\\\");alert(1);(\\\"\")"},
      {"http://x/\\", "/a", "window.location.assign(\"http://x/\\\\/a\")"},
      {"http://x/\n\xe2\x80\xa8", "/a", "window.location.assign(\"http://x/\\n\\u{2028}/a\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(navigation_script(c.origin, c.path), c.script);
  }
}

TEST(MenuCommandHandler, ActsOnAHiddenWindowWithoutShowingIt) {
  // The address expected below is the one used without this variable, so a value set where the
  // tests run must not reach the program.
  unsetenv("TARVO_APP_URL");
  fakes::FakeBackend backend;
  // The fake delivers close requests before menu commands, so the window is already hidden when
  // the commands arrive. It logs "kept main" because the program prevented the close; otherwise
  // the window would be gone and no script could run. The list below is compared whole, so a "show
  // main" would fail it.
  backend.script.close_requests = {"main"};
  backend.script.menu_commands = {"nav:/dashboard", "reload"};
  ASSERT_EQ(run_application(backend), 0);
  // The handler holds the origin it was given at start-up.
  EXPECT_THAT(
      backend.log.calls,
      testing::ElementsAreArray(
          {"prepare connection app.tarvorecords.es", "install menu bar", "set menu command handler",
           "create window main", "ready", "hide main", "kept main",
           "eval window.location.assign(\"https://app.tarvorecords.es/dashboard\") main",
           "eval window.location.reload() main"}));
}

TEST(MenuCommandHandler, WithoutAMainWindowOnlyTheOutsidePagesOpen) {
  fakes::ShellLog log;
  fakes::FakeLauncher launcher(log);
  fakes::Script script;
  // There is a window, but with another label. The log must stay empty, which shows that the
  // handler does not fall back on whatever window exists.
  script.preexisting_windows = {"other"};
  fakes::FakeApp app(log, launcher, script, nullptr, {});
  for (const char* command :
       {"nav:/dashboard", "nav:", "reload", "back", "forward", "web", "services", "mail"}) {
    handle_menu_command(app, "https://studio.example", command);
  }
  EXPECT_THAT(log.calls, IsEmpty());
  EXPECT_THAT(log.opened, ElementsAre("https://tarvorecords.es",
                                      "https://tarvorecords.es/mezcla-y-master-online",
                                      "mailto:estudio@tarvorecords.es"));
}

TEST(MenuCommandHandler, AMissingOpenerOrARefusedScriptIsDroppedQuietly) {
  fakes::ShellLog log;
  fakes::FakeLauncher launcher(log);
  launcher.missing_opener = true;
  fakes::Script script;
  script.preexisting_windows = {"main"};
  fakes::FakeApp app(log, launcher, script, nullptr, {});
  // Both fakes record a request before they fail it, so the logs below show one attempt for each
  // command. A retry would add a line, and so would an exit of the application.
  app.fake_window("main")->fail_requests = true;
  handle_menu_command(app, "https://studio.example", "reload");
  handle_menu_command(app, "https://studio.example", "mail");
  EXPECT_THAT(log.calls, ElementsAre("eval window.location.reload() main"));
  EXPECT_THAT(log.opened, ElementsAre("mailto:estudio@tarvorecords.es"));
}

}  // namespace
}  // namespace tarvo::app
