// Closing the main window hides it; reopening the application brings it back.
#pragma once

#include "shell/shell.hpp"

namespace tarvo::app {

void on_window_event(shell::Window& window, shell::WindowEvent& event);
void on_run_event(shell::App& app, const shell::RunEvent& event);

}  // namespace tarvo::app
