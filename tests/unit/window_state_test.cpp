/*
 * Follows a saved window from JSON text to a spot on screen: parse_window_state reads the text
 * over given defaults, serialise_window_state writes it, and place_window fits the result to the
 * monitors. Parsing only drops or clamps implausible values; the minimum size and whether the
 * window can be reached are left to placement. The locale test changes a process-wide setting and
 * puts it back before checking.
 */
#include "shell/window_state.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace tarvo::shell {
namespace {

// Differs from the 1000x700 used in the tables, so a result shows whether the saved size or the
// fallback was taken.
const WindowState kDefaults{{1280, 860}, false, std::nullopt, 1.0};
const Size kMinimum{960, 620};

void expect_state(const WindowState& actual, const WindowState& expected) {
  EXPECT_EQ(actual.size.width, expected.size.width);
  EXPECT_EQ(actual.size.height, expected.size.height);
  EXPECT_EQ(actual.maximized, expected.maximized);
  EXPECT_EQ(actual.position, expected.position);
  EXPECT_DOUBLE_EQ(actual.zoom, expected.zoom);
}

struct ParseCase {
  const char* name;
  // A std::string with an explicit length, because the binary case contains zero bytes at which a
  // C string would end.
  std::string text;
  WindowState expected;
};

TEST(WindowStateFile, ParsesWhatItCanAndTakesTheDefaultsForTheRest) {
  // Width and height stand or fall together, as do x and y: a width alone gives 1280x860, yet the
  // "maximized" beside it is kept, and a bad position does not cost the size. 4294967296 is 2^32,
  // which would wrap to 0 in 32 bits. A finite positive zoom is clamped, 40 to 3.0 and 0.01 to
  // 0.5, but 0, -2 and 1e999 give the default. Broken JSON loses everything, even the complete
  // width in the cut-short text.
  const std::vector<ParseCase> cases = {
      {"missing file", "", kDefaults},
      {"complete",
       R"({"width":1000,"height":700,"maximized":true,"zoom":1.25,"x":40,"y":-20})",
       {{1000, 700}, true, Point{40, -20}, 1.25}},
      {"not JSON", "width=1000\nheight=700\n", kDefaults},
      {"cut short", R"({"width":1000,"height":7)", kDefaults},
      {"not an object", "[1000,700]", kDefaults},
      {"binary", std::string("\x89PNG\0\0\xff", 7), kDefaults},
      {"only a zoom", R"({"zoom":1.5})", {{1280, 860}, false, std::nullopt, 1.5}},
      {"width without height",
       R"({"width":1000,"maximized":true})",
       {{1280, 860}, true, std::nullopt, 1.0}},
      {"x without y",
       R"({"x":40,"width":1000,"height":700})",
       {{1000, 700}, false, std::nullopt, 1.0}},
      {"wrong types", R"({"width":"1000","height":700.5,"maximized":1,"zoom":"2","x":null,"y":3})",
       kDefaults},
      {"negative size", R"({"width":-1000,"height":-700})", kDefaults},
      {"zero size", R"({"width":0,"height":0})", kDefaults},
      {"huge size", R"({"width":4294967296,"height":99999999999999999999})", kDefaults},
      {"size past any screen", R"({"width":16385,"height":700})", kDefaults},
      {"huge position",
       R"({"width":1000,"height":700,"x":1e308,"y":40000})",
       {{1000, 700}, false, std::nullopt, 1.0}},
      {"below the minimum is kept for placing",
       R"({"width":200,"height":100})",
       {{200, 100}, false, std::nullopt, 1.0}},
      {"zoom past the ladder", R"({"zoom":40})", {{1280, 860}, false, std::nullopt, 3.0}},
      {"zoom below it", R"({"zoom":0.01})", {{1280, 860}, false, std::nullopt, 0.5}},
      {"zoom of nothing", R"({"zoom":0})", kDefaults},
      {"negative zoom", R"({"zoom":-2})", kDefaults},
      {"infinite zoom", R"({"zoom":1e999})", kDefaults},
      {"unknown members",
       R"({"width":1000,"height":700,"colour":"red"})",
       {{1000, 700}, false, std::nullopt, 1.0}},
      {"longer than any file of ours",
       R"({"width":1000,"height":700,"pad":")" + std::string(kMaxStateFileBytes, 'x') + "\"}",
       kDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_state(parse_window_state(c.text, kDefaults), c.expected);
  }
}

TEST(WindowStateFile, RoundTrips) {
  const std::vector<WindowState> states = {
      kDefaults,
      {{1000, 700}, true, Point{-1200, 35}, 1.1},
      {{960, 620}, false, Point{0, 0}, 0.67},
  };
  for (const auto& state : states) {
    const std::string text = serialise_window_state(state);
    SCOPED_TRACE(text);
    // The fallback differs from the state in size, maximized and zoom, so a member lost in writing
    // or reading shows up.
    expect_state(parse_window_state(text, {{1, 1}, !state.maximized, std::nullopt, 2.0}), state);
  }
}

// The users' locale writes "1,5" where C writes "1.5"; the file must read the same in both.
TEST(WindowStateFile, IsTheSameInTheUsersLocale) {
  // Copied, since a later setlocale call may overwrite the storage behind the returned pointer.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
  if (std::setlocale(LC_ALL, "es_ES.UTF-8") == nullptr) GTEST_SKIP() << "es_ES.UTF-8 missing";
  const WindowState state{{1000, 700}, false, std::nullopt, 1.25};
  const std::string text = serialise_window_state(state);
  const WindowState back = parse_window_state(R"({"zoom":1.75})", kDefaults);
  // Restored before the checks, because the locale belongs to the whole process and would reach
  // later tests.
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_NE(text.find("\"zoom\":1.25"), std::string::npos) << text;
  EXPECT_DOUBLE_EQ(back.zoom, 1.75);
}

struct PlaceCase {
  const char* name;
  WindowState saved;
  std::vector<Rect> monitors;
  Size size;
  std::optional<Point> position;
};

TEST(WindowPlacement, KeepsAReachablePlaceAndCentresTheRest) {
  const std::vector<Rect> one{{0, 0, 1920, 1080}};
  // A primary monitor on the right, a smaller one to its left, lower down.
  const std::vector<Rect> two{{1280, 0, 1920, 1080}, {0, 300, 1280, 720}};
  // A place is kept if enough of the window's top can be grabbed. At x -950 a 1000-wide window
  // shows 50 pixels and is moved; at -880 it shows 120 and stays. At y 1060 only 20 rows remain.
  // Otherwise it is centred on the first monitor listed: (1920-1000)/2 = 460 and (1080-700)/2 =
  // 190, plus 1280 in the two-monitor layout, giving 1740. There, y 100 is refused because the
  // left monitor starts at 300.
  const std::vector<PlaceCase> cases = {
      {"first run: the window manager places it", kDefaults, one, {1280, 860}, std::nullopt},
      {"kept place", {{1000, 700}, false, Point{100, 50}, 1.0}, one, {1000, 700}, Point{100, 50}},
      {"below the minimum", {{200, 100}, false, std::nullopt, 1.0}, one, {960, 620}, std::nullopt},
      {"larger than every monitor",
       {{5000, 3000}, false, Point{0, 0}, 1.0},
       one,
       {1920, 1080},
       Point{0, 0}},
      {"a monitor smaller than the minimum",
       {{1280, 860}, false, std::nullopt, 1.0},
       {{0, 0, 800, 600}},
       {960, 620},
       std::nullopt},
      {"far off to the right",
       {{1000, 700}, false, Point{5000, 100}, 1.0},
       one,
       {1000, 700},
       Point{460, 190}},
      {"above the top edge",
       {{1000, 700}, false, Point{100, -10}, 1.0},
       one,
       {1000, 700},
       Point{460, 190}},
      {"only its last pixels on screen",
       {{1000, 700}, false, Point{-950, 100}, 1.0},
       one,
       {1000, 700},
       Point{460, 190}},
      {"enough of it on screen to grab",
       {{1000, 700}, false, Point{-880, 100}, 1.0},
       one,
       {1000, 700},
       Point{-880, 100}},
      {"title bar below the bottom edge",
       {{1000, 700}, false, Point{100, 1060}, 1.0},
       one,
       {1000, 700},
       Point{460, 190}},
      {"on the second monitor",
       {{1000, 700}, true, Point{100, 320}, 1.0},
       two,
       {1000, 700},
       Point{100, 320}},
      {"where the second monitor was",
       {{1000, 700}, false, Point{100, 100}, 1.0},
       two,
       {1000, 700},
       Point{1740, 190}},
      {"monitor gone: the primary one",
       {{1000, 700}, false, Point{3300, 100}, 1.0},
       two,
       {1000, 700},
       Point{1740, 190}},
      {"no monitor known",
       {{1000, 700}, false, Point{100, 50}, 1.0},
       {},
       {1000, 700},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size is settled even when no position is: 5000x3000 shrinks to the monitor's 1920x1080,
    // but the minimum outranks the monitor, so 800x600 still gets 960x620.
    const Placement placement = place_window(c.saved, kMinimum, c.monitors);
    EXPECT_EQ(placement.size.width, c.size.width);
    EXPECT_EQ(placement.size.height, c.size.height);
    EXPECT_EQ(placement.position, c.position);
  }
}

}  // namespace
}  // namespace tarvo::shell
