#include "shell/gtk/file_drop.hpp"

#include <charconv>
#include <cstdint>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

#include "shell/dropped_files.hpp"
#include "shell/fatal.hpp"
#include "shell/gtk/page_channel.hpp"

namespace tarvo::shell::gtk {

namespace {

constexpr char kUriList[] = "text/uri-list";
constexpr char kTokenPrefix[] = "application/x-tarvo-drop-";

// A MIME type no page can guess, so that no file field of the page's own is answered with
// the dragged files.
std::string new_token() {
  std::random_device random;
  std::string token = kTokenPrefix;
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

// A script string literal of any bytes: all but plain characters escaped.
std::string js_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string literal = "'";
  for (const unsigned char c : text) {
    if (g_ascii_isalnum(c) || std::string_view(":/.-_~%?#=&+@").find(c) != std::string_view::npos) {
      literal += static_cast<char>(c);
    } else {
      literal.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 15]);
    }
  }
  return literal + "'";
}

// A file name as a script decodes it (decodeURIComponent): valid UTF-8, every byte but
// plain characters escaped.
std::string uri_escaped(const char* name) {
  g_autofree gchar* escaped = g_uri_escape_string(name, nullptr, FALSE);
  return escaped;
}

// The MIME type a file's name suggests, as the engine types the files it reads from disk;
// empty when the name says nothing.
std::string guessed_type(const char* name) {
  gboolean uncertain = FALSE;
  g_autofree gchar* content_type = g_content_type_guess(name, nullptr, 0, &uncertain);
  if (uncertain) return {};
  g_autofree gchar* type = g_content_type_get_mime_type(content_type);
  return type != nullptr ? type : "";
}

bool offers(GdkDragContext* context, const char* type) {
  const GdkAtom wanted = gdk_atom_intern_static_string(type);
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == wanted) return true;
  }
  return false;
}

// A drop waiting for the page's script to say whether an element took it.
struct PendingDrop {
  GRef<GdkDragContext> context;
  guint time;
};

}  // namespace

FileDrop::FileDrop(WebKitWebView* view, App& app, std::function<bool()> page_uses_shell)
    : view_(view),
      app_(app),
      page_uses_shell_(std::move(page_uses_shell)),
      cancellable_(GRef<GCancellable>::adopt(g_cancellable_new())) {
  // Before the engine's own handlers, which the shell stops for the drags it takes.
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(on_run_file_chooser), this);
}

FileDrop::~FileDrop() {
  g_cancellable_cancel(cancellable_.get());
  g_signal_handlers_disconnect_by_data(view_, this);
  if (leave_source_ != 0) g_source_remove(leave_source_);
}

// Only a drag from another program, offering a uri-list, over a page that may use the
// shell; the page's own drags, and every drag over other pages, stay the engine's.
bool FileDrop::may_take(GdkDragContext* context) const {
  return gtk_drag_get_source_widget(context) == nullptr && offers(context, kUriList) &&
         page_uses_shell_();
}

gboolean FileDrop::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                  guint time, gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  return guard_hook(self->app_, "file-drop", FALSE, [&]() -> gboolean {
    // Back over the view before its leave counted: the same drag goes on.
    if (self->leave_source_ != 0 && context == self->drag_.get()) {
      g_source_remove(std::exchange(self->leave_source_, 0));
    }
    if (context != self->drag_.get()) {
      self->forget_drag();
      self->drag_ = GRef<GdkDragContext>::retain(context);
      self->owner_ = self->may_take(context) ? Owner::kJudging : Owner::kEngine;
      // The answer to this motion waits for the judgement: the other program sends no
      // further position until it has one.
      if (self->owner_ == Owner::kJudging) {
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
      }
    }
    self->x_ = x;
    self->y_ = y;
    self->time_ = time;
    switch (self->owner_) {
      case Owner::kEngine:
        return FALSE;
      case Owner::kJudging:
        return TRUE;
      case Owner::kShell:
        // The files are the page's to take or refuse at the drop, as in a browser, where
        // any file drag may be let go over the page.
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        self->run("tarvoDragOver(" + self->page_point(x, y) + ")");
        return TRUE;
    }
    return FALSE;
  });
}

void FileDrop::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                     GtkSelectionData* data, guint, guint, gpointer self_data) {
  auto* self = static_cast<FileDrop*>(self_data);
  // The engine asks for the data of the drags it handles: those are its own.
  if (self->owner_ != Owner::kJudging || context != self->drag_.get() ||
      gtk_selection_data_get_target(data) != gdk_atom_intern_static_string(kUriList)) {
    return;
  }
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  guard_hook(self->app_, "file-drop", [&] {
    const gint length = gtk_selection_data_get_length(data);
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    self->judge(widget, length > 0 ? std::string(bytes, length) : std::string());
  });
}

void FileDrop::judge(GtkWidget* widget, const std::string& uri_list) {
  auto paths = droppable_files(uri_list, is_readable_file);
  if (paths.empty() || !page_uses_shell_()) {
    // The engine sees the drag from here on, as if it had just come over the page.
    owner_ = Owner::kEngine;
    gboolean handled = FALSE;
    g_signal_emit_by_name(widget, "drag-motion", drag_.get(), static_cast<gint>(x_),
                          static_cast<gint>(y_), time_, &handled);
    return;
  }
  owner_ = Owner::kShell;
  take(std::move(paths), other_uris(uri_list));
  gdk_drag_status(drag_.get(), GDK_ACTION_COPY, time_);
  run("tarvoDragOver(" + page_point(x_, y_) + ")");
}

// While the drag hovers, the page's script gets the files' names and types alone; their
// paths wait for the drop.
void FileDrop::take(std::vector<std::string> paths, const std::vector<std::string>& other_uris) {
  std::string names = "[";
  std::string types = "[";
  for (const auto& path : paths) {
    g_autofree gchar* name = g_filename_display_basename(path.c_str());
    names += js_string(uri_escaped(name)) + ",";
    types += js_string(guessed_type(name)) + ",";
  }
  std::string uris = "[";
  for (const auto& uri : other_uris) uris += js_string(uri) + ",";
  run("tarvoDragEnter(" + names + "], " + types + "], " + uris + "])");
  dragged_ = std::move(paths);
}

void FileDrop::run(const std::string& call) {
  webkit_web_view_evaluate_javascript(view_, call.c_str(), static_cast<gssize>(call.size()),
                                      kBridgeWorld, nullptr, cancellable_.get(), nullptr, nullptr);
}

// The drag moves in view pixels; the page measures in CSS pixels, which zoom enlarges.
std::string FileDrop::page_point(double x, double y) const {
  const double zoom = webkit_web_view_get_zoom_level(view_);
  return js_number(x / zoom) + ", " + js_number(y / zoom);
}

void FileDrop::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  if (context != self->drag_.get()) return;
  // The engine never saw a drag the shell judges or takes.
  if (self->owner_ != Owner::kEngine) g_signal_stop_emission_by_name(widget, "drag-leave");
  if (self->leave_source_ == 0) self->leave_source_ = g_idle_add(on_left, self);
}

gboolean FileDrop::on_left(gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  self->leave_source_ = 0;
  guard_hook(self->app_, "file-drop", [self] {
    if (self->owner_ == Owner::kShell) self->run("tarvoDragLeave()");
    self->forget_drag();
  });
  return G_SOURCE_REMOVE;
}

gboolean FileDrop::on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  return guard_hook(self->app_, "file-drop", FALSE, [&]() -> gboolean {
    if (context != self->drag_.get() || self->owner_ == Owner::kEngine) return FALSE;
    if (self->owner_ == Owner::kJudging) {
      // Let go before the shell had judged it, so before anyone accepted it.
      gtk_drag_finish(context, FALSE, FALSE, time);
    } else {
      self->drop(context, x, y, time);
    }
    if (self->leave_source_ != 0) g_source_remove(self->leave_source_);
    self->leave_source_ = 0;
    self->forget_drag();
    return TRUE;
  });
}

// The page's script asks for the files now, with a token it alone knows. The other program
// learns the drop succeeded only when an element of the page took it.
void FileDrop::drop(GdkDragContext* context, double x, double y, guint time) {
  token_ = new_token();
  paths_ = std::exchange(dragged_, {});
  auto* pending = new PendingDrop{GRef<GdkDragContext>::retain(context), time};
  const std::string body = "return tarvoDrop(" + js_string(token_) + ", " + page_point(x, y) + ")";
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, kBridgeWorld, nullptr,
      cancellable_.get(),
      [](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<PendingDrop> waiting(static_cast<PendingDrop*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        const bool taken =
            value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        gtk_drag_finish(waiting->context.get(), taken, FALSE, waiting->time);
      },
      pending);
}

void FileDrop::forget_drag() {
  drag_ = {};
  owner_ = Owner::kEngine;
  dragged_.clear();
}

gboolean FileDrop::on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                       gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  return guard_hook(self->app_, "file-drop", FALSE, [&]() -> gboolean {
    const gchar* const* types = webkit_file_chooser_request_get_mime_types(request);
    const bool dragged = types != nullptr && types[0] != nullptr && types[1] == nullptr &&
                         g_str_has_prefix(types[0], kTokenPrefix);
    if (!dragged) return FALSE;  // a file field of the page: the usual dialog
    const bool ours = !self->token_.empty() && self->token_ == types[0];
    self->token_.clear();
    const std::vector<std::string> paths = std::exchange(self->paths_, {});
    // The document may have changed since the drag came: the files go to a page that may
    // still use the shell, or to none; a stale request gets none either.
    if (!ours || !self->page_uses_shell_()) {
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
