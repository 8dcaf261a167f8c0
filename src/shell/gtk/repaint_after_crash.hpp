// Brings back the picture of a page shown by a page process started after a crash.
#pragma once

#include <webkit2/webkit2.h>

namespace tarvo::shell::gtk {

// Once the page now in view has drawn itself, has the engine lay it out and paint it anew
// at the view's size. Call it when a page loaded after a crash has finished loading.
void repaint_once_page_has_drawn(WebKitWebView* view);

}  // namespace tarvo::shell::gtk
