// The files compiled into the program (generated at build time by tools/embed_files).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/context.hpp"

namespace tarvo::embedded {

// dist/*, Brotli-compressed, by path ("/index.html").
std::span<const shell::EmbeddedAsset> assets();
// The page scripts, in the order the shell installs them.
std::span<const shell::PageScript> page_scripts();
// icons/32x32.png as 32 x 32 RGBA pixels.
std::span<const std::uint8_t> window_icon_rgba();
// config/app.json and config/grants.json as they are.
std::string_view app_config();
std::string_view grants_config();

}  // namespace tarvo::embedded
