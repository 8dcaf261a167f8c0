// The application's menu bar as plain data: the program describes it once, the platform
// shows it and tells the program which of its own entries was activated.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/result.hpp"

namespace tarvo::shell {

// An entry whose label, shortcut and action are the platform's own. A platform leaves out
// the items it has no counterpart for.
enum class StandardItem {
  kAbout,
  kServices,
  kHide,
  kHideOthers,
  kShowAll,
  kQuit,
  kUndo,
  kRedo,
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kFullscreen,
  kMinimize,
  kMaximize,
  kCloseWindow,
};

// An entry of the program's own: activating it hands identifier to the menu command handler.
struct CustomEntry {
  std::string identifier;
  std::string label;
  bool enabled = true;
  // "CmdOrCtrl+K": the primary shortcut modifier (Command on macOS, Control elsewhere) and
  // one key; see parse_accelerator.
  std::optional<std::string> accelerator;

  bool operator==(const CustomEntry&) const = default;
};

struct Separator {
  bool operator==(const Separator&) const = default;
};

using MenuEntry = std::variant<CustomEntry, StandardItem, Separator>;

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> entries;

  bool operator==(const Submenu&) const = default;
};

// Submenus in display order.
using MenuBar = std::vector<Submenu>;

// An accelerator text taken apart: "CmdOrCtrl+Shift+K" is {primary, shift, key "K"}.
struct Accelerator {
  bool primary = false;
  bool shift = false;
  bool alt = false;
  char key = 0;  // one printable ASCII character other than space
};

// Modifiers "CmdOrCtrl", "Shift" and "Alt", each at most once, then one key; anything else
// fails, so that no platform binds a shortcut other than the one written.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace tarvo::shell
