// Page zoom as browsers step it: a short ladder of levels around 100 %, clamped at its
// ends, and Ctrl+scroll turned into whole steps.
#pragma once

#include <array>

namespace tarvo::shell {

inline constexpr double kDefaultZoom = 1.0;
// Finer near 100 %, where people settle; below half or beyond three times the studio's
// pages stop being usable.
inline constexpr std::array kZoomLevels{0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                        1.25, 1.5,  1.75, 2.0, 2.5, 3.0};

enum class ZoomChange { kIn, kOut, kReset };

// zoom within the ladder's ends; anything that is not a finite number is the default.
double clamp_zoom(double zoom);

// The level after current in the direction asked: the next level of the ladder, so that a
// level kept from elsewhere (1.3, say) rejoins it; kReset gives the default.
double change_zoom(double current, ZoomChange change);

// Adds up Ctrl+scroll: a wheel moves by whole clicks, a touchpad by fractions of one, and
// both zoom one level per click's worth.
class ScrollZoom {
 public:
  // delta_y: the scroll's vertical amount in wheel clicks, negative away from the user.
  // Returns how many levels to zoom now: positive in, negative out, mostly zero.
  int add(double delta_y);

 private:
  double pending_ = 0;
};

}  // namespace tarvo::shell
