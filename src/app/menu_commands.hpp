// What the menu bar's own entries do: the page's sections and history through a script in
// the main window's page, the maker's pages and address through the default applications.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace tarvo::app {

inline constexpr std::string_view kNavCommandPrefix = "nav:";
inline constexpr std::string_view kReloadCommand = "reload";
inline constexpr std::string_view kBackCommand = "back";
inline constexpr std::string_view kForwardCommand = "forward";
inline constexpr std::string_view kWebCommand = "web";
inline constexpr std::string_view kServicesCommand = "services";
inline constexpr std::string_view kMailCommand = "mail";

// The script that sends the page to target_origin followed by path. The URL goes in as one
// string literal, so no origin or path can end the string early and run as script.
std::string navigation_script(std::string_view target_origin, std::string_view path);

// Acts on one menu command, compared byte for byte; unknown commands do nothing.
void handle_menu_command(shell::App& app, std::string_view target_origin,
                         std::string_view menu_command);

// Queues script in the main window's current page, unawaited; without a main window, or
// when the page cannot take it, nothing happens.
void run_js(shell::App& app, std::string_view script);

}  // namespace tarvo::app
