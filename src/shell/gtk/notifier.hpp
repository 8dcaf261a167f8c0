// Posts notifications through libnotify on one worker thread of its own: the desktop's
// notification service answers over the session bus, and neither the page nor the window
// waits for it. libnotify is not safe to use from several threads at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "shell/page_calls.hpp"

namespace tarvo::shell::gtk {

class Notifier {
 public:
  // Notifications waiting or being posted at most; beyond that a page's flood is refused.
  static constexpr std::size_t kMaxQueued = 32;

  explicit Notifier(std::string application_id);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Queues the notification; fails when the queue is full or the worker cannot start.
  // Whatever the posting itself returns is dropped.
  Result<> post(const NotificationRequest& request);

 private:
  struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<NotificationRequest> requests;
    std::size_t busy = 0;  // being posted
    bool stopping = false;
  };
  static void work(std::shared_ptr<Queue> queue, std::string application_id);

  std::string application_id_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  bool worker_started_ = false;
};

}  // namespace tarvo::shell::gtk
