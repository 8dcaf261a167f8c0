#include "shell/gtk/page_channel.hpp"

#include <utility>

#include "shell/access.hpp"
#include "shell/fatal.hpp"
#include "shell/page_calls.hpp"

namespace tarvo::shell::gtk {

namespace {

using json = nlohmann::json;

bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme() == b.scheme() && a.host_view() == b.host_view() && a.port() == b.port();
}

// {"count": n} for n >= 0; no count, or null, takes the badge away.
Result<std::optional<std::int64_t>> badge_count(const json& args) {
  const auto it = args.find("count");
  if (it == args.end() || it->is_null()) return std::optional<std::int64_t>();
  if (!it->is_number_integer() || it->get<std::int64_t>() < 0) {
    return fail("the badge count is not a whole number of zero or more");
  }
  return std::optional<std::int64_t>(it->get<std::int64_t>());
}

}  // namespace

PageChannel::PageChannel(WebKitWebView* view, WebKitUserContentManager* manager, GtkWindow* window,
                         std::string window_label, Services services)
    : view_(view),
      manager_(manager),
      window_(window),
      window_label_(std::move(window_label)),
      services_(services) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, "tarvo",
                                                                         kBridgeWorld);
  g_signal_connect(manager_, "script-message-with-reply-received::tarvo", G_CALLBACK(on_message),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
  // The press is gone too when something else takes the pointer or the view leaves.
  g_signal_connect_swapped(view_, "grab-broken-event", G_CALLBACK(forget_press), this);
  g_signal_connect_swapped(view_, "unmap", G_CALLBACK(forget_press), this);
}

gboolean PageChannel::forget_press(gpointer data) {
  auto* self = static_cast<PageChannel*>(data);
  if (self->held_press_ != nullptr) gdk_event_free(std::exchange(self->held_press_, nullptr));
  return FALSE;
}

PageChannel::~PageChannel() {
  g_signal_handlers_disconnect_by_data(manager_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  forget_press(this);
}

gboolean PageChannel::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<PageChannel*>(data);
  // A double click's extra event leaves the held press as it is.
  const bool press = event->type == GDK_BUTTON_PRESS;
  if (event->button != GDK_BUTTON_PRIMARY || (!press && event->type != GDK_BUTTON_RELEASE)) {
    return FALSE;
  }
  forget_press(self);
  if (press) self->held_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;  // the page gets every click as before
}

void PageChannel::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<PageChannel*>(data);
  // Only a committed load changes the document that can send requests: while a load is
  // merely under way, the old document is still the one asking.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  guard_hook(self->services_.app, "page-request", [&] {
    const char* uri = webkit_web_view_get_uri(view);
    self->committed_ = uri != nullptr ? uri : "";
  });
}

gboolean PageChannel::on_message(WebKitUserContentManager*, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<PageChannel*>(data);
  guard_hook(self->services_.app, "page-request", [&] {
    Result<json> result = fail("malformed request");
    if (jsc_value_is_string(message)) {
      gchar* text = jsc_value_to_string(message);
      result = self->answer(text);
      g_free(text);
    }
    if (result) {
      JSCValue* value =
          jsc_value_new_string(jsc_value_get_context(message), result->dump().c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
  });
  return TRUE;
}

bool PageChannel::page_uses_shell() const {
  const auto committed = url::parse(committed_);
  // Each window has one web view, labelled as the window.
  return committed &&
         shell::page_uses_shell(services_.context, window_label_, window_label_, *committed);
}

Result<json> PageChannel::answer(std::string_view message) {
  auto call = parse_page_call(message);
  if (!call) return fail(call.error());
  // The sender is the document its bridge reads, which must be the committed document's
  // origin: a document being replaced does not borrow its successor's grants.
  const auto document = url::parse(call->document);
  const auto committed = url::parse(committed_);
  if (!document || !committed || !same_origin(*document, *committed) ||
      // Each window has one web view, labelled as the window.
      !access_allowed(services_.context, call->operation, window_label_, window_label_,
                      *document)) {
    return fail("not allowed: " + call->operation);
  }
  try {
    return perform(call->operation, call->args);
  } catch (const json::exception&) {
    return fail("wrong arguments for " + call->operation);
  }
}

Result<json> PageChannel::perform(const std::string& operation, const json& args) {
  const Context& context = services_.context;
  if (operation == "notification.notify" || operation == "notification.show") {
    if (services_.notifier == nullptr) return fail("not implemented: " + operation);
    auto request =
        notification_request(args.value("options", json::object()), context.product_name());
    if (!request) return fail(request.error());
    if (auto posted = services_.notifier->post(*request); !posted) return fail(posted.error());
    return json(nullptr);
  }
  if (operation == "notification.request_permission" && services_.notifier != nullptr) {
    return json("granted");
  }
  if (operation == "notification.is_permission_granted" && services_.notifier != nullptr) {
    return json(true);
  }
  if (operation == "window.set_badge_count") {
    const auto count = badge_count(args);
    if (!count) return fail(count.error());
    services_.launcher_entry.set_badge(*count);
    return json(nullptr);
  }
  if (operation == "window.toggle_maximize" || operation == "window.drag_region_toggle_maximize") {
    toggle_maximize();
    return json(nullptr);
  }
  if (operation == "window.start_dragging") {
    if (auto started = start_dragging(); !started) return fail(started.error());
    return json(nullptr);
  }
  if (operation == "app.name") return json(context.product_name());
  // The shell is this program's own, so its version is the program's.
  if (operation == "app.version" || operation == "app.shell_version") {
    return json(context.version().to_string());
  }
  if (operation == "app.identifier") return json(context.identifier);
  return fail("not implemented: " + operation);
}

Result<> PageChannel::start_dragging() {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gtk_widget_get_visible(GTK_WIDGET(window_)) || surface == nullptr) {
    return fail("the window is hidden");
  }
  if (held_press_ == nullptr) return fail("no pointer press to move the window from");
  // One press moves the window once: the window manager takes the release.
  GdkEvent* press = std::exchange(held_press_, nullptr);
  const GdkEventButton& button = press->button;
  GdkDevice* device = gdk_event_get_device(press);
  // A release the view never saw (a drag-and-drop or a popup took the pointer) leaves a
  // press behind: only a button still down may move the window.
  GdkModifierType state{};
  if (device != nullptr) gdk_window_get_device_position(surface, device, nullptr, nullptr, &state);
  const bool held = device != nullptr && (state & GDK_BUTTON1_MASK) != 0;
  if (held) {
    gdk_window_begin_move_drag_for_device(surface, device, static_cast<gint>(button.button),
                                          static_cast<gint>(button.x_root),
                                          static_cast<gint>(button.y_root), button.time);
  }
  gdk_event_free(press);
  if (!held) return fail("no pointer press to move the window from");
  return {};
}

void PageChannel::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

}  // namespace tarvo::shell::gtk
