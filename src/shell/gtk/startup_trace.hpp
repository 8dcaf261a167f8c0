// The window-side start-up milestones of TARVO_TRACE: the window on the screen, the splash
// page's first paint, the splash page leaving for the studio (its probe answered), and the
// studio's page committed. Watches only while tracing, and only until the studio commits.
#pragma once

#include <webkit2/webkit2.h>

namespace tarvo::shell::gtk {

void trace_startup(GtkWidget* window, WebKitWebView* view);

}  // namespace tarvo::shell::gtk
