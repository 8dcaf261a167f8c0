/*
 * Checks that change_zoom moves a zoom factor to the neighbouring entry of kZoomLevels, and that
 * ScrollZoom turns scroll distances into whole steps. The first depends on its arguments alone.
 * The second carries the unspent part of a click from one add to the next, so the order of those
 * calls matters.
 */
#include "shell/page_zoom.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tarvo::shell {
namespace {

struct StepCase {
  double from;
  ZoomChange change;
  double to;
};

TEST(PageZoom, StepsAlongTheLadderAndStopsAtItsEnds) {
  // A factor a hair off a level counts as that level: 1.1000000001 goes in to 1.25, not back to
  // 1.1. One beyond the ends is first brought to the end, so 9.0 steps out from 3.0 to 2.5. NaN is
  // taken as 1.0.
  const std::vector<StepCase> cases = {
      {1.0, ZoomChange::kIn, 1.1},
      {1.1, ZoomChange::kIn, 1.25},
      {1.0, ZoomChange::kOut, 0.9},
      {0.9, ZoomChange::kOut, 0.8},
      {3.0, ZoomChange::kIn, 3.0},
      {0.5, ZoomChange::kOut, 0.5},
      {1.3, ZoomChange::kIn, 1.5},
      {1.3, ZoomChange::kOut, 1.25},
      {1.1000000001, ZoomChange::kIn, 1.25},
      {1.0999999999, ZoomChange::kOut, 1.0},
      {9.0, ZoomChange::kOut, 2.5},
      {0.1, ZoomChange::kIn, 0.67},
      {2.5, ZoomChange::kReset, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), ZoomChange::kIn, 1.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " step " << static_cast<int>(c.change));
    EXPECT_DOUBLE_EQ(change_zoom(c.from, c.change), c.to);
  }
}

TEST(PageZoom, EveryLevelIsReachedOneStepAtATime) {
  double zoom = kZoomLevels.front();
  for (std::size_t i = 1; i < kZoomLevels.size(); ++i) {
    zoom = change_zoom(zoom, ZoomChange::kIn);
    EXPECT_DOUBLE_EQ(zoom, kZoomLevels[i]);
  }
}

TEST(PageZoom, ScrollZoomsByWholeClicks) {
  ScrollZoom wheel;
  EXPECT_EQ(wheel.add(-1), 1);  // away from the user: in
  EXPECT_EQ(wheel.add(1), -1);
  EXPECT_EQ(wheel.add(-3), 3);

  ScrollZoom touchpad;
  EXPECT_EQ(touchpad.add(-0.4), 0);
  EXPECT_EQ(touchpad.add(-0.4), 0);
  EXPECT_EQ(touchpad.add(-0.4), 1);
  EXPECT_EQ(touchpad.add(0.6), 0);  // turning back forgets the way in
  EXPECT_EQ(touchpad.add(0.6), -1);
  EXPECT_EQ(touchpad.add(0), 0);

  ScrollZoom wild;
  EXPECT_EQ(wild.add(std::numeric_limits<double>::infinity()), 0);
  // The steps are capped at the number of levels, enough to cross the whole ladder. The infinity
  // before it left nothing behind.
  EXPECT_EQ(wild.add(-1e300), static_cast<int>(kZoomLevels.size()));
}

}  // namespace
}  // namespace tarvo::shell
