// Brings back the picture of a page shown by a page process started after a crash.
#pragma once

#include <webkit2/webkit2.h>

namespace tarvo::shell::gtk {

// From now on, each time view's page process ends, the next page loaded in view is
// laid out and painted anew at the view's size: at once when it has loaded, and again
// once it has drawn two frames of its own.
void repaint_after_crashes(WebKitWebView* view);

}  // namespace tarvo::shell::gtk
