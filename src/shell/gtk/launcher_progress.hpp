// The combined progress of the downloads under way, shown on the application's launcher
// icon by docks that follow the com.canonical.Unity.LauncherEntry signal.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tarvo::shell::gtk {

class LauncherProgress {
 public:
  explicit LauncherProgress(std::string application_id);
  // fraction of download done, 0 to 1.
  void update(std::uint64_t download, double fraction);
  // download is over; the bar goes once none is left.
  void end(std::uint64_t download);

 private:
  void send();

  std::string app_uri_;
  std::map<std::uint64_t, double> fractions_;
  int last_percent_ = -1;  // what the dock shows, so that unchanged values are not resent
};

}  // namespace tarvo::shell::gtk
