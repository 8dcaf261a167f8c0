#include "shell/gtk/web_notifications.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "shell/access.hpp"
#include "shell/app_local.hpp"
#include "shell/gtk/gobject_ref.hpp"

namespace tarvo::shell::gtk {

namespace {

// The grant table's operation for posting a notification.
constexpr std::string_view kShow = "notification.show";
constexpr char kNotificationService[] = "org.freedesktop.Notifications";
// How long the session bus may take to say whether there is a notification service.
constexpr int kServiceQueryTimeoutMs = 1000;

std::optional<std::string> origin_of(const char* address) {
  if (address == nullptr) return std::nullopt;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(address);
  if (origin == nullptr) return std::nullopt;
  gchar* text = webkit_security_origin_to_string(origin);
  webkit_security_origin_unref(origin);
  if (text == nullptr) return std::nullopt;  // an opaque origin
  std::string result = text;
  g_free(text);
  return result;
}

// The origins that patterns with a plain host name stand for ("https://tarvo.studio/*").
std::set<std::string> named_origins(const Context& app) {
  std::set<std::string> origins{std::string(kAppLocalOrigin)};
  for (const auto& grant : app.grants) {
    if (grant.operation != kShow) continue;
    for (const auto& page : grant.entries) {
      if (!page.origin) continue;
      const std::string& scheme = page.origin->component(url::UrlPattern::kProtocol);
      const std::string& host = page.origin->component(url::UrlPattern::kHostname);
      const std::string& port = page.origin->component(url::UrlPattern::kPort);
      const auto plain = [](const std::string& text) {
        return !text.empty() && text.find_first_of("*:(){}\\?+") == std::string::npos;
      };
      if (!plain(scheme) || !plain(host) || !(port.empty() || plain(port))) continue;
      origins.insert(scheme + "://" + host + (port.empty() ? "" : ":" + port));
    }
  }
  return origins;
}

template <typename Origins>
GList* origin_list(const Origins& origins) {
  GList* list = nullptr;
  for (const auto& origin : origins) {
    list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  return list;
}

void free_origin_list(GList* list) {
  g_list_free_full(list, [](gpointer origin) {
    webkit_security_origin_unref(static_cast<WebKitSecurityOrigin*>(origin));
  });
}

// Whether the session bus has a notification service, running or started on demand.
bool notification_service_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  const auto has = [bus](const char* method, const GVariantType* type) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        type == nullptr ? g_variant_new("(s)", kNotificationService) : nullptr,
        type == nullptr ? G_VARIANT_TYPE("(b)") : type, G_DBUS_CALL_FLAGS_NONE,
        kServiceQueryTimeoutMs, nullptr, nullptr);
    if (reply == nullptr) return false;
    bool found = false;
    if (type == nullptr) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      found = owned;
    } else {
      g_autofree const gchar** names = nullptr;
      g_variant_get(reply, "(^a&s)", &names);
      for (const gchar** name = names; *name != nullptr; ++name) {
        found = found || g_strcmp0(*name, kNotificationService) == 0;
      }
    }
    g_variant_unref(reply);
    return found;
  };
  const bool present =
      has("NameHasOwner", nullptr) || has("ListActivatableNames", G_VARIANT_TYPE("(as)"));
  g_object_unref(bus);
  return present;
}

}  // namespace

NotificationGrants::NotificationGrants(WebKitWebContext* context, const Context& app,
                                       std::string window_label, const std::string& target_origin,
                                       bool can_post)
    : context_(context),
      app_(app),
      window_label_(std::move(window_label)),
      can_post_(can_post && notification_service_present()) {
  for (const auto& origin : named_origins(app_)) judge(origin.c_str());
  judge(target_origin.c_str());
  named_ = allowed_.size();
  known_to_process_ = allowed_;  // before the first page process starts
  g_signal_connect(context_, "initialize-notification-permissions", G_CALLBACK(on_initialize),
                   this);
}

NotificationGrants::~NotificationGrants() { g_signal_handlers_disconnect_by_data(context_, this); }

bool NotificationGrants::allows(const char* address) const {
  if (!can_post_) return false;
  const auto page = url::parse(address != nullptr ? address : "");
  return page && access_allowed(app_, kShow, window_label_, window_label_, *page);
}

void NotificationGrants::judge(const char* address) {
  const auto origin = origin_of(address);
  if (!origin || allowed_.contains(*origin) ||
      std::ranges::find(refused_, *origin) != refused_.end()) {
    return;
  }
  // An origin is judged by its root page: the grant table's patterns name whole origins.
  if (!allows((*origin + "/").c_str())) {
    refused_.push_back(*origin);
    if (refused_.size() > kMaxRefused) refused_.pop_front();
  } else if (allowed_.size() - named_ < kMaxLearnt) {
    allowed_.insert(*origin);
  }
}

bool NotificationGrants::told_to_new_processes(const char* address) const {
  const auto origin = origin_of(address);
  return origin && allowed_.contains(*origin);
}

bool NotificationGrants::known_to_process(const char* address) const {
  const auto origin = origin_of(address);
  return origin && known_to_process_.contains(*origin);
}

// The engine asks as it starts a web process.
void NotificationGrants::on_initialize(WebKitWebContext* context, gpointer data) {
  const auto* self = static_cast<NotificationGrants*>(data);
  GList* allowed = origin_list(self->allowed_);
  GList* refused = origin_list(self->refused_);
  webkit_web_context_initialize_notification_permissions(context, allowed, refused);
  free_origin_list(allowed);
  free_origin_list(refused);
}

WebNotifications::WebNotifications(WebKitWebView* view, NotificationGrants& grants,
                                   Notifier* notifier, std::string default_title,
                                   std::function<void()> bring_forward)
    : view_(view),
      grants_(grants),
      notifier_(notifier),
      default_title_(std::move(default_title)),
      bring_forward_(std::move(bring_forward)) {
  g_signal_connect(view_, "show-notification", G_CALLBACK(on_show), this);
  g_signal_connect(view_, "query-permission-state", G_CALLBACK(on_query), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
}

WebNotifications::~WebNotifications() {
  g_signal_handlers_disconnect_by_data(view_, this);
  for (const auto& [key, object] : shown_) {
    g_signal_handlers_disconnect_by_data(object.get(), this);
    if (notifier_ != nullptr) notifier_->withdraw(key);
  }
  for (const auto& [key, source] : withdrawals_) {
    g_source_remove(source);
    if (notifier_ != nullptr) notifier_->withdraw(key);
  }
}

namespace {

// Where a shown page object keeps its key: the page in the view may have changed by the
// time it closes.
constexpr char kKeyData[] = "tarvo-notification-key";

// Tags are the origin's own, as on the web. The engine names no notification's origin: a
// notification is taken to be the page's, that of its frames included. An origin holds no
// space, so the tag after it cannot make another origin's key.
std::string key_of(WebKitNotification* notification, const char* page) {
  const char* tag = webkit_notification_get_tag(notification);
  if (tag != nullptr && *tag != '\0') {
    return "tag:" + origin_of(page).value_or("null") + " " + tag;
  }
  return "id:" + std::to_string(webkit_notification_get_id(notification));
}

const std::string* stored_key(WebKitNotification* notification) {
  return static_cast<const std::string*>(g_object_get_data(G_OBJECT(notification), kKeyData));
}

}  // namespace

// The engine has made the page's object and asks for it to be shown. The engine lets only
// origins with the permission get here; the page in the view must hold the grant as well.
gboolean WebNotifications::on_show(WebKitWebView* view, WebKitNotification* notification,
                                   gpointer data) {
  auto* self = static_cast<WebNotifications*>(data);
  if (self->notifier_ == nullptr || !self->grants_.allows(webkit_web_view_get_uri(view))) {
    webkit_notification_close(notification);
    return TRUE;  // never the engine's own posting either
  }
  const std::string key = key_of(notification, webkit_web_view_get_uri(view));
  NotificationRequest request;
  const char* title = webkit_notification_get_title(notification);
  request.title = title != nullptr && *title != '\0' ? title : self->default_title_;
  const char* body = webkit_notification_get_body(notification);
  if (body != nullptr && *body != '\0') request.body = body;

  // The handlers run on the main thread, and reach the page's object only while this
  // window still holds it.
  const guint64 id = webkit_notification_get_id(notification);
  const std::weak_ptr<WebNotifications*> owner = self->self_;
  Notifier::Handlers handlers;
  handlers.on_activated = [owner, key, id] {
    const auto live = owner.lock();
    if (!live) return;
    WebKitNotification* object = (*live)->shown(key, id);
    if (object == nullptr) return;
    (*live)->bring_forward_();
    webkit_notification_clicked(object);
  };
  handlers.on_closed = [owner, key, id] {
    const auto live = owner.lock();
    if (!live || (*live)->shown(key, id) == nullptr) return;
    // Closed on the desktop already: nothing to withdraw.
    auto node = (*live)->shown_.extract(key);
    g_signal_handlers_disconnect_by_data(node.mapped().get(), *live);
    webkit_notification_close(node.mapped().get());
  };
  // The engine fired show as this returned, and has no way to fire error after that: a
  // notification the service did not take closes on the page.
  handlers.on_failed = handlers.on_closed;
  if (!self->notifier_->post(request, std::move(handlers), key)) {
    webkit_notification_close(notification);  // too many at once: the page sees it closed
    return TRUE;  // an earlier one of the key still goes from the desktop
  }
  if (const auto pending = self->withdrawals_.find(key); pending != self->withdrawals_.end()) {
    g_source_remove(pending->second);  // the new one has taken its place on the desktop
    self->withdrawals_.erase(pending);
  }
  // One the engine did not close itself has now left the desktop: its page object hears so.
  auto displaced = self->shown_.extract(key);
  if (displaced) g_signal_handlers_disconnect_by_data(displaced.mapped().get(), self);
  g_object_set_data_full(G_OBJECT(notification), kKeyData, new std::string(key),
                         [](gpointer text) { delete static_cast<std::string*>(text); });
  self->shown_.emplace(key, GRef<WebKitNotification>::retain(notification));
  g_signal_connect(notification, "closed", G_CALLBACK(on_closed), self);
  if (displaced && displaced.mapped().get() != notification) {
    webkit_notification_close(displaced.mapped().get());
  }
  if (self->shown_.size() > Notifier::kMaxQueued) self->close_oldest();
  return TRUE;
}

// The notifier keeps no more than this many for their clicks: the oldest goes from the
// desktop, and its page object hears that it closed.
void WebNotifications::close_oldest() {
  const auto oldest = std::ranges::min_element(
      shown_, {}, [](const auto& entry) { return webkit_notification_get_id(entry.second.get()); });
  auto node = shown_.extract(oldest);
  g_signal_handlers_disconnect_by_data(node.mapped().get(), this);
  notifier_->withdraw(node.key());
  webkit_notification_close(node.mapped().get());
}

WebKitNotification* WebNotifications::shown(const std::string& key, guint64 id) const {
  const auto found = shown_.find(key);
  if (found == shown_.end() || webkit_notification_get_id(found->second.get()) != id) {
    return nullptr;
  }
  return found->second.get();
}

// The page closed its notification, left the document that made it, or the engine made
// way for one of the same tag.
void WebNotifications::on_closed(WebKitNotification* notification, gpointer data) {
  auto* self = static_cast<WebNotifications*>(data);
  g_signal_handlers_disconnect_by_data(notification, self);
  const std::string* stored = stored_key(notification);
  if (stored == nullptr) return;
  const std::string key = *stored;
  if (self->shown(key, webkit_notification_get_id(notification)) == nullptr) return;
  // Let go of after the signal, not inside it: this may be the last reference.
  g_idle_add_full(
      G_PRIORITY_DEFAULT, [](gpointer) { return G_SOURCE_REMOVE; },
      g_object_ref(self->shown_.extract(key).mapped().get()), g_object_unref);
  self->withdraw_later(key);
}

void WebNotifications::withdraw_later(std::string key) {
  if (notifier_ == nullptr || withdrawals_.contains(key)) return;
  struct Later {
    WebNotifications* self;
    std::string key;
  };
  const guint source = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        const auto* later = static_cast<Later*>(data);
        later->self->withdrawals_.erase(later->key);
        later->self->notifier_->withdraw(later->key);
        return G_SOURCE_REMOVE;
      },
      new Later{this, key}, [](gpointer data) { delete static_cast<Later*>(data); });
  withdrawals_.emplace(std::move(key), source);
}

// Every page and frame of a granted origin reads "granted", and every other "denied":
// the answer of Notification.permission, never a prompt.
gboolean WebNotifications::on_query(WebKitWebView*, WebKitPermissionStateQuery* query,
                                    gpointer data) {
  const auto* self = static_cast<WebNotifications*>(data);
  if (g_strcmp0(webkit_permission_state_query_get_name(query), "notifications") != 0) return FALSE;
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  gchar* address = origin != nullptr ? webkit_security_origin_to_string(origin) : nullptr;
  const bool granted = self->notifier_ != nullptr && address != nullptr &&
                       self->grants_.allows((std::string(address) + "/").c_str());
  g_free(address);
  webkit_permission_state_query_finish(
      query, granted ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// A request names no origin, and may come from a frame of another origin inside a granted
// page: it is refused. Granted origins never ask, they have the permission from the start.
gboolean WebNotifications::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                                 gpointer) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace tarvo::shell::gtk
