// The colour under the page: the window's own (dark) at start and under pages that paint
// a background of their own, the web's usual white under pages that paint none.
#pragma once

#include <webkit2/webkit2.h>

namespace tarvo::shell::gtk {

// window_background: the colour the view starts with and returns to at each new document.
// The verdict on each document comes from canvas.js, in the shell's script world.
void keep_plain_pages_readable(WebKitWebView* view, WebKitUserContentManager* manager,
                               const GdkRGBA& window_background);

}  // namespace tarvo::shell::gtk
