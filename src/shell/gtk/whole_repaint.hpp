// Keeps the web view whole when GTK redraws only part of it (a menu closing over the page
// on an X server without a compositing manager).
#pragma once

#include <gtk/gtk.h>

namespace tarvo::shell::gtk {

// From now on, any redraw of window that touches web_view redraws the whole of web_view.
// web_view is a direct child of window.
void repaint_web_view_whole(GtkWindow* window, GtkWidget* web_view);

}  // namespace tarvo::shell::gtk
