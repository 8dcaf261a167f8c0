// Starts xdg-open, the desktop's way to open a URL in the user's default application.
#pragma once

#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

class XdgLauncher final : public Launcher {
 public:
  Result<> open_external(const std::string& url) override;
};

}  // namespace tarvo::shell::gtk
