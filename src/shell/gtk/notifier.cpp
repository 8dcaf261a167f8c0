#include "shell/gtk/notifier.hpp"

#include <libnotify/notify.h>

#include <system_error>
#include <thread>

namespace tarvo::shell::gtk {

namespace {

void post_now(const std::string& application_id, const NotificationRequest& request) {
  NotifyNotification* notification =
      notify_notification_new(request.title.c_str(), request.body ? request.body->c_str() : nullptr,
                              request.icon ? request.icon->c_str() : nullptr);
  if (request.sound) {
    notify_notification_set_hint(notification, "sound-name",
                                 g_variant_new_string(request.sound->c_str()));
  }
  if (!request.icon) {
    // No icon of the page's: the service takes the application's own from its entry.
    notify_notification_set_hint(notification, "desktop-entry",
                                 g_variant_new_string(application_id.c_str()));
  }
  (void)notify_notification_show(notification, nullptr);  // a failed posting is dropped
  g_object_unref(notification);
}

}  // namespace

Notifier::Notifier(std::string application_id) : application_id_(std::move(application_id)) {}

Notifier::~Notifier() {
  // The worker may be inside a call to a service that does not answer: it is told to stop
  // and left to finish on its own.
  std::lock_guard guard(queue_->lock);
  queue_->stopping = true;
  queue_->requests.clear();
  queue_->ready.notify_all();
}

Result<> Notifier::post(const NotificationRequest& request) {
  {
    std::lock_guard guard(queue_->lock);
    if (queue_->requests.size() + queue_->busy >= kMaxQueued) {
      return fail("too many notifications at once");
    }
    queue_->requests.push_back(request);
  }
  if (!worker_started_) {
    try {
      std::thread(work, queue_, application_id_).detach();
      worker_started_ = true;
    } catch (const std::system_error& error) {
      std::lock_guard guard(queue_->lock);
      queue_->requests.clear();
      return fail(std::string("notifications cannot be posted: ") + error.what());
    }
  }
  queue_->ready.notify_one();
  return {};
}

void Notifier::work(std::shared_ptr<Queue> queue, std::string application_id) {
  // libnotify's bus proxy belongs to the context of the thread that makes it: this one's.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  // The identity, once per process, before the first notification.
  notify_init(application_id.c_str());
  for (;;) {
    NotificationRequest request;
    {
      std::unique_lock guard(queue->lock);
      queue->ready.wait(guard, [&] { return queue->stopping || !queue->requests.empty(); });
      if (queue->stopping) break;
      request = std::move(queue->requests.front());
      queue->requests.pop_front();
      ++queue->busy;
    }
    try {
      post_now(application_id, request);
    } catch (...) {
      // Nothing of a posting is ever reported, out of memory included.
    }
    while (g_main_context_iteration(context, FALSE)) {
    }
    std::lock_guard guard(queue->lock);
    --queue->busy;
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace tarvo::shell::gtk
