#include "shell/gtk/notifier.hpp"

#include <libnotify/notify.h>

#include <optional>
#include <system_error>
#include <thread>

namespace tarvo::shell::gtk {

namespace {

// Whether the notification service reads a body as markup; nothing when it does not answer.
std::optional<bool> service_reads_markup() {
  GList* capabilities = notify_get_server_caps();
  if (capabilities == nullptr) return std::nullopt;
  bool markup = false;
  for (GList* capability = capabilities; capability != nullptr; capability = capability->next) {
    if (g_strcmp0(static_cast<const char*>(capability->data), "body-markup") == 0) markup = true;
  }
  g_list_free_full(capabilities, g_free);
  return markup;
}

// The text of a notification is plain text, whoever posts it. A service that reads the
// body as markup would drop tags, turn entities into other characters and make a link
// clickable, so there the body goes escaped. The summary is plain text for every service.
void post_now(const std::string& application_id, const NotificationRequest& request,
              bool body_is_markup) {
  std::optional<std::string> body = request.body;
  if (body && body_is_markup) {
    char* escaped = g_markup_escape_text(body->c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  NotifyNotification* notification =
      notify_notification_new(request.title.c_str(), body ? body->c_str() : nullptr,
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
  // Asked with the first notification, not at start-up; asked again only while there is
  // no answer (no service yet, or one that claims nothing).
  std::optional<bool> body_is_markup;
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
      if (!body_is_markup) body_is_markup = service_reads_markup();
      post_now(application_id, request, body_is_markup.value_or(false));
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
