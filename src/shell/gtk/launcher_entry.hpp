// What the application's launcher icon shows, for docks that follow the
// com.canonical.Unity.LauncherEntry signal: a badge count and the combined progress of
// the downloads under way.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "shell/gtk/gobject_ref.hpp"

namespace tarvo::shell::gtk {

class LauncherEntry {
 public:
  explicit LauncherEntry(std::string application_id);
  // Where the signal goes; null: nowhere.
  void use_bus(GDBusConnection* bus) { bus_ = GRef<GDBusConnection>::retain(bus); }
  // fraction of download done, 0 to 1.
  void update(std::uint64_t download, double fraction);
  // download is over; the bar goes once none is left.
  void end(std::uint64_t download);
  // No download is under way any more.
  void clear();
  // The number on the icon; none takes it away.
  void set_badge(std::optional<std::int64_t> count);

 private:
  void send();
  void emit(GVariantBuilder* properties);

  std::string app_uri_;
  GRef<GDBusConnection> bus_;
  std::map<std::uint64_t, double> fractions_;
  int last_percent_ = -1;  // what the dock shows, so that unchanged values are not resent
};

}  // namespace tarvo::shell::gtk
