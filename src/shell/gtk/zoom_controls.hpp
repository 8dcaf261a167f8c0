// Page zoom by the keys and the gesture browsers use, with no menu item of its own:
// Ctrl+plus (Ctrl+= too, for layouts where + needs Shift, and the keypad's +), Ctrl+minus,
// Ctrl+0, and Ctrl with the wheel or the touchpad. The page never sees them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tarvo::shell::gtk {

void add_zoom_controls(GtkApplication* application, GtkApplicationWindow* window,
                       WebKitWebView* view);

}  // namespace tarvo::shell::gtk
