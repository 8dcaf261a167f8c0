// What a window keeps of itself from one run to the next: its size, whether it was
// maximised, where it stood and its page's zoom. The platform's backend reads these off the
// window and keeps them in a small file per user; what the file may hold and where the
// window then opens are decided here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/page_zoom.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct WindowState {
  Size size;  // when neither maximised nor full screen
  bool maximized = false;
  // The top-left corner of the window's frame on the screen; only where the window system
  // tells (X11, not Wayland).
  std::optional<Point> position;
  double zoom = kDefaultZoom;
};

// Larger than any screen: a file that says more is wrong, not from a bigger monitor.
inline constexpr int kMaxWindowSide = 16384;
inline constexpr int kMaxCoordinate = 32767;  // X11's own bound
// A longer file is not one this program wrote.
inline constexpr std::size_t kMaxStateFileBytes = 4096;

// The state a file's text holds. What is missing, of the wrong type or out of range comes
// from defaults field by field (the size and the position each as a pair); text that is not
// a JSON object, or longer than kMaxStateFileBytes, gives defaults whole.
WindowState parse_window_state(std::string_view text, const WindowState& defaults);

// The file's text for state: JSON, whatever the user's locale.
std::string serialise_window_state(const WindowState& state);

struct Placement {
  Size size;
  std::optional<Point> position;  // none: where the window manager puts it
};

// Where and how big the window opens. monitors: the work areas of the screen's monitors,
// the primary one first; empty when unknown. The size is at least minimum and, above that,
// no larger than the largest monitor; a position that would leave the window's top strip
// (where it is grabbed) on no monitor is replaced by the centre of the primary monitor.
Placement place_window(const WindowState& saved, Size minimum, std::span<const Rect> monitors);

}  // namespace tarvo::shell
