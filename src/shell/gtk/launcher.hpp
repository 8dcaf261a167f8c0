// The desktop's own ways: xdg-open for a URL in the user's default application, the
// file manager's ShowItems for a saved file, and the XDG Downloads folder.
#pragma once

#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

class XdgLauncher final : public Launcher {
 public:
  Result<> open_external(const std::string& url) override;
  // org.freedesktop.FileManager1.ShowItems, asked without waiting; when the call cannot
  // be made or fails, xdg-open on the file's folder.
  Result<> reveal(const std::string& path) override;
  // The XDG download folder; if none is configured, Downloads in the home folder.
  std::string downloads_folder() override;
};

}  // namespace tarvo::shell::gtk
