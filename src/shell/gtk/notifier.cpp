#include "shell/gtk/notifier.hpp"

#include <libnotify/notify.h>

#include <mutex>
#include <thread>

namespace tarvo::shell::gtk {

namespace {

std::once_flag notify_initialised;

void post_now(const std::string& application_id, const NotificationRequest& request) {
  // The identity is set once, with the first notification of the process.
  std::call_once(notify_initialised, [&] { notify_init(application_id.c_str()); });
  NotifyNotification* notification =
      notify_notification_new(request.title.c_str(), request.body ? request.body->c_str() : nullptr,
                              request.icon ? request.icon->c_str() : nullptr);
  if (request.sound) {
    notify_notification_set_hint(notification, "sound-name",
                                 g_variant_new_string(request.sound->c_str()));
  }
  (void)notify_notification_show(notification, nullptr);  // a failed posting is dropped
  g_object_unref(notification);
}

}  // namespace

Notifier::Notifier(std::string application_id)
    : state_(std::make_shared<State>()) {
  state_->application_id = std::move(application_id);
}

Result<> Notifier::post(const NotificationRequest& request) {
  if (state_->in_flight.fetch_add(1) >= kMaxInFlight) {
    state_->in_flight.fetch_sub(1);
    return fail("too many notifications at once");
  }
  std::thread([state = state_, request] {
    try {
      post_now(state->application_id, request);
    } catch (...) {
      // Nothing of a posting is ever reported, out of memory included.
    }
    state->in_flight.fetch_sub(1);
  }).detach();
  return {};
}

}  // namespace tarvo::shell::gtk
