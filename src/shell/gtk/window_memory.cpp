#include "shell/gtk/window_memory.hpp"

#include <fcntl.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "shell/fatal.hpp"
#include "shell/private_folder.hpp"

namespace tarvo::shell::gtk {

namespace {

// Resizing and moving come as storms of events: the file is written once they calm down.
constexpr guint kStillSeconds = 1;

// The file's text, or empty when there is none or it is no file of ours: anything but a
// regular file, or larger than one. Never blocks, not even on a named pipe.
std::string read_state_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[kMaxStateFileBytes + 1];
  std::size_t filled = 0;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // One byte more than a file of ours can hold tells one that is not.
    while (filled < sizeof buffer) {
      const ssize_t got = read(fd, buffer + filled, sizeof buffer - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
  }
  close(fd);
  return std::string(buffer, filled);
}

// The folder is the user's alone (made so at start, and made again so if it has gone since);
// the file replaces the old one whole (a new file renamed over it), so that a crash or a
// full disk leaves the old state rather than half a file.
Result<> write_state_file(const std::string& path, const std::string& text) {
  g_autofree gchar* folder = g_path_get_dirname(path.c_str());
  if (g_mkdir_with_parents(folder, 0700) != 0) return fail(std::strerror(errno));
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    return fail(error->message);
  }
  return {};
}

// The monitors' work areas, the primary monitor's first.
std::vector<Rect> work_areas(GdkDisplay* display) {
  std::vector<Rect> areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const auto add = [&](GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  };
  if (primary != nullptr) add(primary);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor != primary) add(monitor);
  }
  return areas;
}

bool knows_window_places(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
  return false;
#endif
}

}  // namespace

std::string WindowMemory::file_for(GtkApplication* application, std::string_view label) {
  const char* identifier = g_application_get_application_id(G_APPLICATION(application));
  const std::string name = "window-" + std::string(label) + ".json";
  g_autofree gchar* path =
      g_build_filename(g_get_user_state_dir(), identifier, name.c_str(), nullptr);
  return path;
}

WindowMemory::WindowMemory(GtkWindow* window, WebKitWebView* view, std::string path,
                           Size default_size, Size minimum)
    : window_(window), view_(view), path_(std::move(path)) {
  // A state folder someone else prepared is not read from nor written to: it is set aside.
  g_autofree gchar* folder = g_path_get_dirname(path_.c_str());
  if (const auto ready = prepare_private_folder(folder, {}); !ready) {
    report_error("cannot keep the window's size and zoom in " + path_ + ": " + ready.error());
    failure_told_ = true;
    usable_ = false;  // the state lives in memory for this run
  } else if (!ready->set_aside.empty()) {
    report_error(std::string("window state started afresh in ") + folder + ": " + ready->reason +
                 "; what was there is in " + ready->set_aside);
  }
  if (usable_) written_ = read_state_file(path_);
  state_ = parse_window_state(written_, {default_size, false, std::nullopt, kDefaultZoom});
  // Nothing remembered (a first launch, or a file that said nothing usable): the window
  // opens at its own default size, as on every screen; only a remembered one is fitted.
  const bool remembered = state_.position || state_.size.width != default_size.width ||
                          state_.size.height != default_size.height;
  const Placement placement =
      remembered
          ? place_window(state_, minimum, work_areas(gtk_widget_get_display(GTK_WIDGET(window))))
          : Placement{default_size, std::nullopt};
  gtk_window_set_default_size(window, placement.size.width, placement.size.height);
  if (placement.position && knows_window_places(window)) {
    gtk_window_move(window, placement.position->x, placement.position->y);
  }
  if (state_.maximized) gtk_window_maximize(window);
  webkit_web_view_set_zoom_level(view, state_.zoom);

  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom), this);
}

WindowMemory::~WindowMemory() {
  if (look_idle_ != 0) g_source_remove(look_idle_);
  if (still_timer_ != 0) g_source_remove(still_timer_);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void WindowMemory::save() {
  if (look_idle_ != 0) g_source_remove(std::exchange(look_idle_, 0));
  capture();
  write();
}

void WindowMemory::write() {
  if (still_timer_ != 0) g_source_remove(std::exchange(still_timer_, 0));
  const std::string text = serialise_window_state(state_);
  if (!usable_ || text == written_) return;
  if (auto written = write_state_file(path_, text); !written) {
    // Told once: a read-only home fails every time, and the window works on regardless.
    if (!std::exchange(failure_told_, true)) {
      report_error("cannot keep the window's size and zoom in " + path_ + ": " + written.error());
    }
    return;
  }
  written_ = text;
}

// The size to come back to is the one the window has when neither maximised nor full
// screen; while it is, the last such size stays.
void WindowMemory::capture() {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (!gtk_widget_get_mapped(widget) || surface == nullptr) return;
  const GdkWindowState flags = gdk_window_get_state(surface);
  if (flags & GDK_WINDOW_STATE_FULLSCREEN) return;
  state_.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (state_.maximized || (flags & GDK_WINDOW_STATE_TILED)) return;
  gtk_window_get_size(window_, &state_.size.width, &state_.size.height);
  if (knows_window_places(window_)) {
    Point position;
    gtk_window_get_position(window_, &position.x, &position.y);
    state_.position = position;
  }
}

// The window manager tells a new size and a new state (maximised, say) in two events, in
// either order, but sends them together: the window is looked at once both are in, after
// every pending event, and not once per event of a storm.
void WindowMemory::look_again() {
  if (look_idle_ == 0) look_idle_ = g_idle_add_full(G_PRIORITY_LOW, on_look, this, nullptr);
}

gboolean WindowMemory::on_look(gpointer data) {
  auto* self = static_cast<WindowMemory*>(data);
  self->look_idle_ = 0;
  self->capture();
  self->changed();
  return G_SOURCE_REMOVE;
}

void WindowMemory::changed() {
  if (still_timer_ != 0) g_source_remove(still_timer_);
  still_timer_ = g_timeout_add_seconds(kStillSeconds, on_still, this);
}

gboolean WindowMemory::on_still(gpointer data) {
  auto* self = static_cast<WindowMemory*>(data);
  self->still_timer_ = 0;
  self->write();
  return G_SOURCE_REMOVE;
}

gboolean WindowMemory::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowMemory*>(data)->look_again();
  return FALSE;
}

gboolean WindowMemory::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
  static_cast<WindowMemory*>(data)->look_again();
  return FALSE;
}

void WindowMemory::on_zoom(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<WindowMemory*>(data);
  self->state_.zoom = clamp_zoom(webkit_web_view_get_zoom_level(self->view_));
  self->changed();
}

}  // namespace tarvo::shell::gtk
