#include "shell/window_state.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace tarvo::shell {

namespace {

using nlohmann::json;

// How much of the window's top strip must lie on one monitor for the user to grab it.
constexpr int kGripWidth = 100;
constexpr int kGripHeight = 40;

// The member as an integer within [low, high], or none.
std::optional<int> integer_in(const json& object, const char* name, int low, int high) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  // Unsigned and signed members alike, without a narrowing surprise.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(high) || static_cast<std::int64_t>(value) < low) {
      return std::nullopt;
    }
    return static_cast<int>(value);
  }
  const auto value = found->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

bool top_strip_on(const Rect& window, const Rect& monitor) {
  const int strip = std::min(window.height, kGripHeight);
  const int left = std::max(window.x, monitor.x);
  const int right = std::min(window.x + window.width, monitor.x + monitor.width);
  const bool strip_inside = window.y >= monitor.y && window.y + strip <= monitor.y + monitor.height;
  return strip_inside && right - left >= std::min(window.width, kGripWidth);
}

Point centred_on(const Rect& monitor, Size size) {
  return {monitor.x + std::max(0, (monitor.width - size.width) / 2),
          monitor.y + std::max(0, (monitor.height - size.height) / 2)};
}

}  // namespace

WindowState parse_window_state(std::string_view text, const WindowState& defaults) {
  if (text.size() > kMaxStateFileBytes) return defaults;
  const json object = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return defaults;

  WindowState state = defaults;
  const auto width = integer_in(object, "width", 1, kMaxWindowSide);
  const auto height = integer_in(object, "height", 1, kMaxWindowSide);
  if (width && height) state.size = {*width, *height};
  const auto x = integer_in(object, "x", -kMaxCoordinate, kMaxCoordinate);
  const auto y = integer_in(object, "y", -kMaxCoordinate, kMaxCoordinate);
  if (x && y) state.position = Point{*x, *y};
  if (const auto maximized = object.find("maximized");
      maximized != object.end() && maximized->is_boolean()) {
    state.maximized = maximized->get<bool>();
  }
  // A zoom of nothing or less is no zoom at all; any other is brought within the ladder.
  if (const auto zoom = object.find("zoom");
      zoom != object.end() && zoom->is_number() && zoom->get<double>() > 0) {
    state.zoom = clamp_zoom(zoom->get<double>());
  }
  return state;
}

std::string serialise_window_state(const WindowState& state) {
  // nlohmann writes numbers with its own formatter, never the C locale's decimal comma.
  json object = {{"width", state.size.width},
                 {"height", state.size.height},
                 {"maximized", state.maximized},
                 {"zoom", state.zoom}};
  if (state.position) {
    object["x"] = state.position->x;
    object["y"] = state.position->y;
  }
  return object.dump() + "\n";
}

Placement place_window(const WindowState& saved, Size minimum, std::span<const Rect> monitors) {
  Size size{std::max(saved.size.width, minimum.width), std::max(saved.size.height, minimum.height)};
  if (!monitors.empty()) {
    int widest = 0;
    int tallest = 0;
    for (const Rect& monitor : monitors) {
      widest = std::max(widest, monitor.width);
      tallest = std::max(tallest, monitor.height);
    }
    size = {std::max(minimum.width, std::min(size.width, widest)),
            std::max(minimum.height, std::min(size.height, tallest))};
  }
  // Without monitors nothing says whether the place is on the screen: the window manager
  // chooses.
  if (!saved.position || monitors.empty()) return {size, std::nullopt};
  const Rect window{saved.position->x, saved.position->y, size.width, size.height};
  const bool reachable = std::any_of(monitors.begin(), monitors.end(), [&](const Rect& monitor) {
    return top_strip_on(window, monitor);
  });
  return {size, reachable ? *saved.position : centred_on(monitors.front(), size)};
}

}  // namespace tarvo::shell
