// Serves the shell's own pages from the embedded files under tarvo://localhost.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/context.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

// context and app must outlive web_context; app is stopped if serving a page throws.
void register_app_scheme(WebKitWebContext* web_context, const Context& context, App& app);

}  // namespace tarvo::shell::gtk
