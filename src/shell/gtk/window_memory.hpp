// A window that comes back as the user left it: its size, maximised state, place (on X11;
// Wayland does not tell a window where it is) and page zoom, kept per user in a small file
// of the state folder, $XDG_STATE_HOME/<application id>/.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/window_state.hpp"

namespace tarvo::shell::gtk {

class WindowMemory {
 public:
  // The file that keeps the window labelled label of application.
  static std::string file_for(GtkApplication* application, std::string_view label);

  // Reads the file at path and sets window and view up as it says; before the window is
  // shown. default_size is the window's size on the first run and whenever the file cannot
  // be used.
  WindowMemory(GtkWindow* window, WebKitWebView* view, std::string path, Size default_size,
               Size minimum);
  ~WindowMemory();
  WindowMemory(const WindowMemory&) = delete;
  WindowMemory& operator=(const WindowMemory&) = delete;

  // Takes the window's size and place while it is on the screen and writes the file if
  // anything changed since the last write. The window is looked at after each change and
  // the file written once it has been still for a moment; this is for hiding and quitting.
  void save();

 private:
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_zoom(GObject*, GParamSpec*, gpointer self);
  static gboolean on_look(gpointer self);
  static gboolean on_still(gpointer self);
  void look_again();
  void capture();
  void changed();
  void write();

  GtkWindow* window_;
  WebKitWebView* view_;
  std::string path_;
  WindowState state_;
  std::string written_;  // what the file holds
  guint look_idle_ = 0;
  guint still_timer_ = 0;
  bool failure_told_ = false;
  bool usable_ = true;  // the state folder could be made the user's alone
};

}  // namespace tarvo::shell::gtk
