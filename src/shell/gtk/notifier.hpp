// Posts notifications through libnotify, off the main thread: the desktop's notification
// service answers over the session bus, and the page never waits for it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "shell/page_calls.hpp"

namespace tarvo::shell::gtk {

class Notifier {
 public:
  // Notifications in flight at most; beyond that a page's flood is refused.
  static constexpr int kMaxInFlight = 32;

  explicit Notifier(std::string application_id);
  // Hands the notification to a background task; fails only when too many are in flight.
  // Whatever the posting itself returns is dropped.
  Result<> post(const NotificationRequest& request);

 private:
  struct State {
    std::string application_id;
    std::atomic<int> in_flight{0};
  };
  std::shared_ptr<State> state_;
};

}  // namespace tarvo::shell::gtk
