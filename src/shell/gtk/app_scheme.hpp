// Serves the shell's own pages from the embedded files under tarvo://localhost.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/context.hpp"

namespace tarvo::shell::gtk {

// context must outlive web_context.
void register_app_scheme(WebKitWebContext* web_context, const Context& context);

}  // namespace tarvo::shell::gtk
