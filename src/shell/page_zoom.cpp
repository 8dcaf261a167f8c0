#include "shell/page_zoom.hpp"

#include <algorithm>
#include <cmath>

namespace tarvo::shell {

namespace {

// Levels this close count as the same: a kept 1.1 may come back as 1.1000000000000001.
constexpr double kSameLevel = 0.001;

}  // namespace

double clamp_zoom(double zoom) {
  if (!std::isfinite(zoom)) return kDefaultZoom;
  return std::clamp(zoom, kZoomLevels.front(), kZoomLevels.back());
}

double change_zoom(double current, ZoomChange change) {
  const double from = clamp_zoom(current);
  switch (change) {
    case ZoomChange::kIn:
      for (const double level : kZoomLevels) {
        if (level > from + kSameLevel) return level;
      }
      return kZoomLevels.back();
    case ZoomChange::kOut:
      for (auto level = kZoomLevels.rbegin(); level != kZoomLevels.rend(); ++level) {
        if (*level < from - kSameLevel) return *level;
      }
      return kZoomLevels.front();
    case ZoomChange::kReset:
      return kDefaultZoom;
  }
  return kDefaultZoom;
}

int ScrollZoom::add(double delta_y) {
  if (!std::isfinite(delta_y) || delta_y == 0) return 0;
  // A turn back the other way starts afresh rather than first paying off what was left.
  if ((delta_y < 0) != (pending_ < 0)) pending_ = 0;
  pending_ += delta_y;
  const double clicks = std::trunc(pending_);
  pending_ -= clicks;
  // No scroll goes further than from one end of the ladder to the other.
  const double most = static_cast<double>(kZoomLevels.size());
  return -static_cast<int>(std::clamp(clicks, -most, most));
}

}  // namespace tarvo::shell
