// The application context: the read-only record of who the application is and what its
// pages may do, built once at start-up and handed to the shell when the application is built.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/semver.hpp"
#include "url/glob.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace tarvo::shell {

struct PackageInfo {
  std::string name;  // the product name
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// One embedded file: its path ("/index.html") and its Brotli-compressed bytes.
struct EmbeddedAsset {
  std::string_view path;
  std::span<const std::uint8_t> compressed;
};

// The 32 x 32 window icon: 4,096 bytes, RGBA, rows top to bottom.
struct Icon {
  static constexpr int kSize = 32;
  std::span<const std::uint8_t> rgba;
};

// One page script installed at the start of every top-frame document, in list order.
struct PageScript {
  std::string_view name;
  std::string_view source;
  // Runs in the shell's own script world, which page script can neither see nor change:
  // the bridge that carries the page's requests to the shell.
  bool isolated = false;
  // Runs in every frame of every page, with the shell's page interface or without: it
  // completes the web's own interfaces (the notification permission's answers).
  bool all_frames = false;
};

enum class PageContext { kAppLocal, kRemote };

// Who may ask the shell for an operation: the page kind (and for remote pages an origin
// pattern) and the window the request comes from.
struct GrantEntry {
  PageContext context = PageContext::kAppLocal;
  std::optional<url::UrlPattern> origin;  // remote entries only
  std::vector<url::Glob> windows;
  std::vector<url::Glob> webviews;
};

struct Grant {
  std::string operation;  // "area.name"
  std::vector<GrantEntry> entries;
};

struct Settings {
  bool global_page_api = false;
  url::Url dev_url;
  std::string local_page_dir;
  std::vector<std::string> bundle_icons;
};

struct Context {
  PackageInfo package;
  std::string identifier;
  Settings settings;
  std::span<const EmbeddedAsset> assets;
  Icon icon;
  std::vector<PageScript> page_scripts;
  std::vector<Grant> grants;

  const std::string& product_name() const { return package.name; }
  const SemVer& version() const { return package.version; }

  // The decompressed bytes of the embedded file at path ("/" is added in front when
  // missing), or nothing when no file has that path.
  std::optional<std::string> asset(std::string_view path) const;
};

}  // namespace tarvo::shell
