#include "app/lifecycle.hpp"

#include "app/constants.hpp"

namespace tarvo::app {

void on_window_event(shell::Window& window, shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEvent::Kind::kCloseRequested) return;
  if (window.label() != kMainWindowLabel) return;
  event.prevent_close();
  (void)window.hide();  // a failed hide leaves the window as it was
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  if (event.kind != shell::RunEvent::Kind::kReopen) return;
  shell::Window* main = app.window(kMainWindowLabel);
  if (main == nullptr) return;
  (void)main->show();
  (void)main->focus();  // sent whether or not show succeeded
}

}  // namespace tarvo::app
