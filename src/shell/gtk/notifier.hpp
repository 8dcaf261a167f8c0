// Posts notifications through libnotify on one worker thread of its own: the desktop's
// notification service answers over the session bus, and neither the page nor the window
// waits for it. libnotify is not safe to use from several threads at once. The worker runs
// a main loop of its own, where the service's answers (a click on a notification) arrive.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <map>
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

  // What a notification's owner hears, on the main thread: on_activated when the user
  // activates it (its default action), on_closed when the service closed it (the user
  // dismissed it, or it expired) rather than the owner. Only the latest kMaxQueued
  // notifications with an action are remembered for them.
  struct Handlers {
    std::function<void()> on_activated;
    std::function<void()> on_closed;
    // Names the default action where the desktop shows it as a button; empty: "Mostrar".
    std::string action_label;
    // The service did not take it (gone from the session bus since, say).
    std::function<void()> on_failed;
  };

  // Queues the notification; fails when the queue is full or the worker cannot start.
  // Whatever the posting itself returns is dropped. A notification posted with the key of
  // one still shown replaces it in place (its handlers too); an empty key is no one's.
  Result<> post(const NotificationRequest& request, Handlers handlers = {}, std::string key = {});
  // Withdraws the shown notification of that key, if there is one; its on_closed is not run.
  void withdraw(std::string key);

 private:
  struct Pending {
    NotificationRequest request;
    Handlers handlers;
    std::string key;
    bool withdraw = false;  // not a notification: the withdrawal of the key's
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
    std::map<std::string, void*> keyed;  // shown notifications by key, among waiting
    std::optional<bool> body_is_markup;  // what the service said, once it answered
  };
  static void work(std::shared_ptr<Queue> queue, std::string application_id);
  static void forget(Queue& queue, void* notification);
  static void on_closed(void* notification, void* queue);
  // On the worker: posts what is queued, or stops it.
  static void drain(Queue& queue, const std::string& application_id);
  // Has the worker drain the queue.
  void wake();

  std::string application_id_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  bool worker_started_ = false;
};

}  // namespace tarvo::shell::gtk
