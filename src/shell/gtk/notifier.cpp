#include "shell/gtk/notifier.hpp"

#include <libnotify/notify.h>

#include <optional>
#include <system_error>
#include <thread>

namespace tarvo::shell::gtk {

namespace {

// How long the service may take to say what it supports.
constexpr int kServiceTimeoutMs = 5000;

using Action = std::function<void()>;

void delete_action(gpointer action) { delete static_cast<Action*>(action); }

gboolean run_action(gpointer data) {
  try {
    (*static_cast<Action*>(data))();
  } catch (...) {
    // What a click asks for is dropped when it cannot be done, out of memory included.
  }
  return G_SOURCE_REMOVE;
}

// On the worker, where the service's signals arrive: the handler runs on the main thread,
// where the rest of the program lives.
void run_on_main(const Action& action) {
  if (!action) return;
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_action, new Action(action),
                             delete_action);
}

void on_default_action(NotifyNotification*, char*, gpointer data) {
  run_on_main(*static_cast<Action*>(data));
}

constexpr char kOnClosed[] = "tarvo-on-closed";

}  // namespace

// Lets go of a notification that waits: it no longer answers, and is no key's.
void Notifier::forget(Queue& queue, void* notification) {
  std::erase(queue.waiting, notification);
  std::erase_if(queue.keyed,
                [notification](const auto& entry) { return entry.second == notification; });
  g_signal_handlers_disconnect_by_data(notification, &queue);
  // Not inside its own signal's emission: next, on the worker's loop.
  GSource* later = g_idle_source_new();
  g_source_set_callback(
      later,
      [](gpointer object) {
        g_object_unref(object);
        return G_SOURCE_REMOVE;
      },
      notification, nullptr);
  g_source_attach(later, g_main_context_get_thread_default());
  g_source_unref(later);
}

void Notifier::on_closed(void* notification, void* queue) {
  run_on_main(*static_cast<Action*>(g_object_get_data(G_OBJECT(notification), kOnClosed)));
  forget(*static_cast<Queue*>(queue), notification);
}

namespace {

// Whether the notification service reads a body as markup; nothing when it does not answer.
// Asked on the bus directly: libnotify's own query warns when no service is running.
std::optional<bool> service_reads_markup() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kServiceTimeoutMs, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return std::nullopt;
  g_autofree const gchar** capabilities = nullptr;
  g_variant_get(reply, "(^a&s)", &capabilities);
  bool markup = false;
  for (const gchar** capability = capabilities; *capability != nullptr; ++capability) {
    if (g_strcmp0(*capability, "body-markup") == 0) markup = true;
  }
  g_variant_unref(reply);
  return markup;
}

// Shows the notification, or shows again the one given in its place (the service then
// replaces it where it stands). Returns it when it waits for its handlers, else null.
// The text of a notification is plain text, whoever posts it. A service that reads the
// body as markup would drop tags, turn entities into other characters and make a link
// clickable, so there the body goes escaped. The summary is plain text for every service.
NotifyNotification* post_now(const std::string& application_id, const NotificationRequest& request,
                             const Notifier::Handlers& handlers, bool keyed, bool body_is_markup,
                             NotifyNotification* replaced) {
  std::optional<std::string> body = request.body;
  if (body && body_is_markup) {
    char* escaped = g_markup_escape_text(body->c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  const char* icon = request.icon ? request.icon->c_str() : nullptr;
  NotifyNotification* notification = replaced;
  if (notification != nullptr) {
    notify_notification_update(notification, request.title.c_str(), body ? body->c_str() : nullptr,
                               icon);
    notify_notification_clear_hints(notification);
    notify_notification_clear_actions(notification);
  } else {
    notification =
        notify_notification_new(request.title.c_str(), body ? body->c_str() : nullptr, icon);
  }
  if (request.sound) {
    notify_notification_set_hint(notification, "sound-name",
                                 g_variant_new_string(request.sound->c_str()));
  }
  if (!request.icon) {
    // No icon of the page's: the service takes the application's own from its entry.
    notify_notification_set_hint(notification, "desktop-entry",
                                 g_variant_new_string(application_id.c_str()));
  }
  const bool kept = keyed || handlers.on_activated || handlers.on_closed;
  if (handlers.on_activated) {
    notify_notification_add_action(
        notification, "default",
        handlers.action_label.empty() ? "Mostrar" : handlers.action_label.c_str(),
        on_default_action, new Action(handlers.on_activated), delete_action);
  }
  g_object_set_data_full(G_OBJECT(notification), kOnClosed, new Action(handlers.on_closed),
                         delete_action);
  const bool shown = notify_notification_show(notification, nullptr);
  if (!shown) run_on_main(handlers.on_failed);
  if (shown && kept) return notification;
  if (replaced == nullptr) g_object_unref(notification);
  return nullptr;
}

}  // namespace

Notifier::Queue::Queue() : context(g_main_context_new()) {}

Notifier::Queue::~Queue() { g_main_context_unref(context); }

Notifier::Notifier(std::string application_id) : application_id_(std::move(application_id)) {}

Notifier::~Notifier() {
  // The worker may be inside a call to a service that does not answer: it is told to stop
  // and left to finish on its own.
  {
    std::lock_guard guard(queue_->lock);
    queue_->stopping = true;
    queue_->requests.clear();
  }
  if (worker_started_) wake();
}

Result<> Notifier::post(const NotificationRequest& request, Handlers handlers, std::string key) {
  {
    std::lock_guard guard(queue_->lock);
    if (queue_->requests.size() + queue_->busy >= kMaxQueued) {
      return fail("too many notifications at once");
    }
    queue_->requests.push_back({request, std::move(handlers), std::move(key)});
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
  wake();
  return {};
}

void Notifier::withdraw(std::string key) {
  if (key.empty() || !worker_started_) return;
  {
    // Not bounded by the queue: it lets go of a notification, and its owner made that.
    std::lock_guard guard(queue_->lock);
    Pending withdrawal;
    withdrawal.key = std::move(key);
    withdrawal.withdraw = true;
    queue_->requests.push_back(std::move(withdrawal));
  }
  wake();
}

void Notifier::wake() {
  struct Call {
    std::shared_ptr<Queue> queue;
    std::string application_id;
  };
  g_main_context_invoke_full(
      queue_->context, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        const auto* call = static_cast<Call*>(data);
        drain(*call->queue, call->application_id);
        return G_SOURCE_REMOVE;
      },
      new Call{queue_, application_id_}, [](gpointer data) { delete static_cast<Call*>(data); });
}

void Notifier::drain(Queue& queue, const std::string& application_id) {
  for (;;) {
    Pending next;
    {
      std::lock_guard guard(queue.lock);
      if (queue.stopping) {
        if (queue.loop != nullptr) g_main_loop_quit(queue.loop);
        return;
      }
      if (queue.requests.empty()) return;
      next = std::move(queue.requests.front());
      queue.requests.pop_front();
      ++queue.busy;
    }
    try {
      const auto shown = next.key.empty() ? queue.keyed.end() : queue.keyed.find(next.key);
      auto* replaced =
          shown != queue.keyed.end() ? static_cast<NotifyNotification*>(shown->second) : nullptr;
      if (next.withdraw) {
        if (replaced != nullptr) {
          forget(queue, replaced);
          notify_notification_close(replaced, nullptr);
        }
      } else {
        // Asked with the first notification, not at start-up; asked again, right before
        // each posting, only while there is no answer. Without one the body goes escaped:
        // a page's text is never read as markup.
        if (!queue.body_is_markup) queue.body_is_markup = service_reads_markup();
        NotifyNotification* waiting =
            post_now(application_id, next.request, next.handlers, !next.key.empty(),
                     queue.body_is_markup.value_or(true), replaced);
        if (replaced != nullptr && waiting == nullptr) forget(queue, replaced);
        if (waiting != nullptr && waiting != replaced) {
          // Kept until the service closes it, for its handlers to be heard; the oldest
          // goes when too many wait.
          g_signal_connect(waiting, "closed", G_CALLBACK(on_closed), &queue);
          queue.waiting.push_back(waiting);
          if (!next.key.empty()) queue.keyed[next.key] = waiting;
          if (queue.waiting.size() > kMaxQueued) forget(queue, queue.waiting.front());
        }
      }
    } catch (...) {
      // Nothing of a posting is ever reported, out of memory included.
    }
    std::lock_guard guard(queue.lock);
    --queue.busy;
  }
}

void Notifier::work(std::shared_ptr<Queue> queue, std::string application_id) {
  // libnotify's bus proxy belongs to the context of the thread that makes it: this one's,
  // where the service's signals are then dispatched.
  g_main_context_push_thread_default(queue->context);
  // The identity, once per process, before the first notification.
  notify_init(application_id.c_str());
  queue->loop = g_main_loop_new(queue->context, FALSE);
  g_main_loop_run(queue->loop);
  for (void* waiting : queue->waiting) {
    g_signal_handlers_disconnect_by_data(waiting, queue.get());
    g_object_unref(waiting);
  }
  queue->waiting.clear();
  queue->keyed.clear();
  g_main_loop_unref(queue->loop);
  queue->loop = nullptr;
  g_main_context_pop_thread_default(queue->context);
}

}  // namespace tarvo::shell::gtk
