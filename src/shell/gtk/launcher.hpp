// The desktop's own ways: xdg-open for a URL in the user's default application, the
// file manager's ShowItems for a saved file, and the XDG Downloads folder.
#pragma once

#include <gio/gio.h>

#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/notifier.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

class XdgLauncher final : public Launcher {
 public:
  // The session bus to reach the file manager on; null: there is none.
  void use_bus(GDBusConnection* bus) { bus_ = GRef<GDBusConnection>::retain(bus); }
  // Where the program's own notifications go, under the same identity and queue bounds as
  // the page's; it must outlive this launcher's use.
  void use_notifier(Notifier* notifier) { notifier_ = notifier; }
  Result<> open_external(const std::string& url) override;
  // org.freedesktop.FileManager1.ShowItems, asked without waiting; when the call cannot
  // be made or fails, xdg-open on the file's folder.
  Result<> reveal(const std::vector<std::string>& paths) override;
  // The XDG download folder; if none is configured, Downloads in the home folder.
  std::string downloads_folder() override;
  Result<> notify(Notice notice) override;

 private:
  GRef<GDBusConnection> bus_;
  Notifier* notifier_ = nullptr;
};

}  // namespace tarvo::shell::gtk
