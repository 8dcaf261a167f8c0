// The studio's menu bar: shortcuts into the web application's sections, page history, the
// maker's pages, and the platform's own application, editing and window commands.
#pragma once

#include <string_view>

#include "shell/shell.hpp"

namespace tarvo::app {

// A navigation entry: its identifier is "nav:" followed by path, as it is.
shell::CustomEntry nav_item(std::string_view path, std::string_view label,
                            std::string_view accelerator);

// The six submenus, in display order. The same every time: nothing changes it later.
shell::MenuBar menu_bar_layout();

// Installs the menu bar, then registers the menu command handler with its own copy of
// target_origin. When the installation fails, nothing is registered and the error is
// returned.
shell::Result<> build_menu_bar(shell::App& app, std::string_view target_origin);

}  // namespace tarvo::app
