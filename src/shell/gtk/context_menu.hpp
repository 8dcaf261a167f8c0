// The page's context menu, fitted to this window: no entry that cannot work here, and none
// left in English.
#pragma once

#include <webkit2/webkit2.h>

namespace tarvo::shell::gtk {

void fit_context_menu(WebKitWebView* view);

}  // namespace tarvo::shell::gtk
