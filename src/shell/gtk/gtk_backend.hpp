// The Linux shell: GTK 3 and WebKitGTK.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

std::unique_ptr<Backend> make_backend();

}  // namespace tarvo::shell::gtk
