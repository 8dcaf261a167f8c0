// The setup hook: runs once when the run loop is ready and opens the main window.
#pragma once

#include <string_view>

#include "shell/shell.hpp"

namespace tarvo::app {

shell::Result<> setup(shell::App& app);

// Creates the window labelled "main" that shows the splash page first.
shell::Result<> build_main_window(shell::App& app, std::string_view target_origin,
                                  std::string_view app_host);

}  // namespace tarvo::app
