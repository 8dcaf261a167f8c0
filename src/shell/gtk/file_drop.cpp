#include "shell/gtk/file_drop.hpp"

#include <charconv>
#include <cstdint>
#include <random>
#include <utility>

#include "shell/dropped_files.hpp"
#include "shell/fatal.hpp"
#include "shell/gtk/page_channel.hpp"

namespace tarvo::shell::gtk {

namespace {

constexpr char kUriList[] = "text/uri-list";

// A MIME type no page can guess, so that no file field of the page's own is answered with
// the dropped files.
std::string new_token() {
  std::random_device random;
  std::string token = "application/x-tarvo-drop-";
  for (int i = 0; i < 4; ++i) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, std::uint32_t{random()}, 16);
    token.append(8 - (end.ptr - digits), '0').append(digits, end.ptr);
  }
  return token;
}

// Script numbers are written the same in every locale.
std::string js_number(double value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, end.ptr);
}

bool offers(GdkDragContext* context, const char* type) {
  const GdkAtom wanted = gdk_atom_intern_static_string(type);
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == wanted) return true;
  }
  return false;
}

}  // namespace

FileDrop::FileDrop(WebKitWebView* view, App& app, std::function<bool()> page_uses_shell)
    : view_(view),
      app_(app),
      page_uses_shell_(std::move(page_uses_shell)),
      cancellable_(GRef<GCancellable>::adopt(g_cancellable_new())) {
  // Before the engine's own handlers, which the shell stops for the drops it takes.
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(on_run_file_chooser), this);
}

FileDrop::~FileDrop() {
  g_cancellable_cancel(cancellable_.get());
  g_signal_handlers_disconnect_by_data(view_, this);
  if (awaited_) gtk_drag_finish(awaited_.get(), FALSE, FALSE, GDK_CURRENT_TIME);
}

// Only a drag from another program, offering a uri-list, onto a page that may use the
// shell; the page's own drags, and every drop on other pages, stay the engine's.
bool FileDrop::takes(GdkDragContext* context) const {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  if (awaited_ || !token_.empty()) return false;  // one drop at a time
  return offers(context, kUriList) && page_uses_shell_();
}

gboolean FileDrop::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                guint time, gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  return guard_hook(self->app_, "file-drop", FALSE, [&]() -> gboolean {
    if (!self->takes(context)) return FALSE;
    self->awaited_ = GRef<GdkDragContext>::retain(context);
    self->awaited_x_ = x;
    self->awaited_y_ = y;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
    return TRUE;
  });
}

void FileDrop::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                     GtkSelectionData* data, guint, guint time,
                                     gpointer self_data) {
  auto* self = static_cast<FileDrop*>(self_data);
  // The engine asks for the data of drags that move over the page too: those are its own.
  if (!self->awaited_ || context != self->awaited_.get()) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  guard_hook(self->app_, "file-drop", [&] {
    const GRef<GdkDragContext> drop = std::move(self->awaited_);
    const gint length = gtk_selection_data_get_length(data);
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    const std::string uri_list = length > 0 ? std::string(bytes, length) : std::string();
    auto paths = droppable_files(uri_list, is_readable_file);
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (!paths.empty()) self->deliver(std::move(paths), self->awaited_x_, self->awaited_y_);
  });
}

void FileDrop::deliver(std::vector<std::string> paths, double x, double y) {
  token_ = new_token();
  paths_ = std::move(paths);
  // The drop lands in view pixels; the page measures in CSS pixels, which zoom enlarges.
  const double zoom = webkit_web_view_get_zoom_level(view_);
  const std::string script = "tarvoDeliverDrop('" + token_ + "', " + js_number(x / zoom) + ", " +
                             js_number(y / zoom) + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      kBridgeWorld, nullptr, cancellable_.get(), on_delivered,
                                      this);
}

void FileDrop::on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error != nullptr) g_error_free(error);
  if (cancelled) return;  // the window, and self with it, is gone
  auto* self = static_cast<FileDrop*>(data);
  // The script's request for the files comes before its answer: a request after it is
  // no drop's.
  self->token_.clear();
  self->paths_.clear();
}

gboolean FileDrop::on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                       gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  return guard_hook(self->app_, "file-drop", FALSE, [&]() -> gboolean {
    const gchar* const* types = webkit_file_chooser_request_get_mime_types(request);
    const bool ours = !self->token_.empty() && types != nullptr && types[0] != nullptr &&
                      self->token_ == types[0] && types[1] == nullptr;
    if (!ours) return FALSE;  // a file field of the page: the usual dialog
    self->token_.clear();
    const std::vector<std::string> paths = std::exchange(self->paths_, {});
    // The document may have changed since the drop: the files go to a page that may still
    // use the shell, or to none.
    if (!self->page_uses_shell_()) {
      webkit_file_chooser_request_cancel(request);
      return TRUE;
    }
    std::vector<const gchar*> files;
    for (const auto& path : paths) files.push_back(path.c_str());
    files.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, files.data());
    return TRUE;
  });
}

}  // namespace tarvo::shell::gtk
