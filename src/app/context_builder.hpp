// Builds the application context from the compiled-in configuration and files.
#pragma once

#include <span>
#include <string_view>

#include "shell/context.hpp"
#include "shell/result.hpp"

namespace tarvo::app {

struct ContextSources {
  std::string_view app_config;     // JSON: identity and settings
  std::string_view grants_config;  // JSON: the grant table
  std::span<const shell::EmbeddedAsset> assets;
  std::span<const std::uint8_t> icon_rgba;
  std::span<const shell::PageScript> page_scripts;
};

// The sources compiled into this program.
ContextSources embedded_sources();

// Fails as a whole when any value does not parse: the version, the development server
// address, a window glob or an origin pattern.
shell::Result<shell::Context> build_context(const ContextSources& sources);

}  // namespace tarvo::app
