// How the desktop ties windows to the program's launches and to its desktop entry.
//
// The launcher's activation token: the desktop raises a window only for the program that
// holds it. X11 launchers pass it in DESKTOP_STARTUP_ID, which GTK handles by itself;
// Wayland launchers pass it in XDG_ACTIVATION_TOKEN, which GTK 3 does not read.
#pragma once

#include <gtk/gtk.h>

namespace tarvo::shell::gtk {

// Takes XDG_ACTIVATION_TOKEN out of the environment (a token is good once: the programs
// this one opens must not inherit it) and keeps it for the two calls below.
void take_activation_token();

// A GtkApplication that, launched while another instance runs, hands the kept token on
// with its activation, as GTK does with DESKTOP_STARTUP_ID: the running instance then
// presents its window with it.
GtkApplication* new_application(const char* identifier);

// On Wayland, gives the kept token to the display for the first window to present.
void use_activation_token(GdkDisplay* display);

// On Wayland, names the window after its application's identifier each time it is shown,
// so that the desktop finds the entry of the same name (GTK 3 names every window after
// the program's file name). On X11 the window class does that job.
void name_after_application(GtkWindow* window);

}  // namespace tarvo::shell::gtk
