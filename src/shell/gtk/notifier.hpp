// Posts notifications through libnotify on one worker thread of its own: the desktop's
// notification service answers over the session bus, and neither the page nor the window
// waits for it. libnotify is not safe to use from several threads at once. The worker runs
// a main loop of its own, where the service's answers (a click on a notification) arrive.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
  // Whatever the posting itself returns is dropped. on_activated, when set, runs on the
  // main thread if the user activates the notification (its default action); only the
  // latest kMaxQueued notifications with an action are remembered for it. action_label
  // names the action where the desktop shows it as a button.
  Result<> post(const NotificationRequest& request, std::function<void()> on_activated = {},
                std::string action_label = "Mostrar");

 private:
  struct Pending {
    NotificationRequest request;
    std::function<void()> on_activated;
    std::string action_label;
  };
  struct Queue {
    Queue();
    ~Queue();
    std::mutex lock;
    std::deque<Pending> requests;
    std::size_t busy = 0;  // being posted
    bool stopping = false;
    GMainContext* const context;  // the worker's
    // The worker's alone: its loop, and the posted notifications that wait for a click.
    GMainLoop* loop = nullptr;
    std::deque<void*> waiting;
    std::optional<bool> body_is_markup;  // what the service said, once it answered
  };
  static void work(std::shared_ptr<Queue> queue, std::string application_id);
  // On the worker: posts what is queued, or stops it.
  static void drain(Queue& queue, const std::string& application_id);
  // Has the worker drain the queue.
  void wake();

  std::string application_id_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  bool worker_started_ = false;
};

}  // namespace tarvo::shell::gtk
