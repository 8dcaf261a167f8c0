// Tarvo Studios: the studio web application in a window of its own.
#include "app/startup.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "shell/trace.hpp"

int main() {
  tarvo::shell::trace("start");
  // Command-line arguments are deliberately never looked at.
  const auto backend = tarvo::shell::gtk::make_backend();
  tarvo::app::run(*backend);
}
