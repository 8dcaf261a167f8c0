/*
 * Turns two JSON texts and the embedded files into the one context the shell runs with. The
 * identity and settings are read first, then the grant table is regrouped from grants into
 * operations, and last the icon is measured and the files are attached. The first value that does
 * not parse ends the work with a message, so a half-filled context is never returned.
 */
#include "app/context_builder.hpp"

#include <nlohmann/json.hpp>

#include "app/embedded.hpp"

namespace tarvo::app {

namespace {

using nlohmann::json;
using shell::fail;
using shell::Result;

// An entry that is not a string throws here rather than returning a failure; build_context catches
// it. An empty list gives no globs and is no error.
Result<std::vector<url::Glob>> parse_globs(const json& list) {
  std::vector<url::Glob> globs;
  for (const auto& text : list) {
    auto glob = url::Glob::parse(text.get<std::string>());
    if (!glob) return fail("invalid glob pattern " + text.dump());
    globs.push_back(std::move(*glob));
  }
  return globs;
}

// The grant table: for each operation, the entries (page kind, window patterns) that allow it.
Result<std::vector<shell::Grant>> parse_grants(const json& config) {
  std::vector<shell::Grant> grants;
  for (const auto& grant : config.at("grants")) {
    auto windows = parse_globs(grant.at("windows"));
    if (!windows) return std::unexpected(windows.error());
    auto webviews = parse_globs(grant.at("webviews"));
    if (!webviews) return std::unexpected(webviews.error());

    // One entry for each page, all carrying the same window and webview patterns. An origin is
    // demanded only of a remote page; an app-local entry leaves it unset.
    std::vector<shell::GrantEntry> entries;
    for (const auto& page : grant.at("pages")) {
      shell::GrantEntry entry;
      entry.windows = *windows;
      entry.webviews = *webviews;
      const std::string context = page.at("context");
      if (context == "app-local") {
        entry.context = shell::PageContext::kAppLocal;
      } else if (context == "remote") {
        entry.context = shell::PageContext::kRemote;
        const std::string origin = page.at("origin");
        entry.origin = url::UrlPattern::parse(origin);
        if (!entry.origin) return fail("invalid origin pattern \"" + origin + "\"");
      } else {
        return fail("unknown page context \"" + context + "\"");
      }
      entries.push_back(std::move(entry));
    }
    for (const auto& operation : grant.at("operations")) {
      const std::string name = operation;
      // An operation may be named by several grants, and its entries gather under one Grant in the
      // order read. A grant with two pages and two operations gives each operation two entries; a
      // later grant with one page naming the first brings that one to three.
      auto it = std::find_if(grants.begin(), grants.end(),
                             [&](const shell::Grant& g) { return g.operation == name; });
      if (it == grants.end()) it = grants.insert(grants.end(), shell::Grant{name, {}});
      it->entries.insert(it->entries.end(), entries.begin(), entries.end());
    }
  }
  return grants;
}

}  // namespace

ContextSources embedded_sources() {
  return {embedded::app_config(), embedded::grants_config(), embedded::assets(),
          embedded::window_icon_rgba(), embedded::page_scripts()};
}

// The try block spans the whole build because the JSON reads throw: malformed text, a missing key
// or a value of the wrong type, in either configuration, all come back as one failed Result.
Result<shell::Context> build_context(const ContextSources& sources) {
  try {
    const json app = json::parse(sources.app_config);
    shell::Context context;

    const std::string version_text = app.at("version");
    const auto version = shell::parse_semver(version_text);
    if (!version) return fail("invalid version \"" + version_text + "\"");
    context.package = {app.at("productName"), *version, app.at("authors"), app.at("description"),
                       app.at("packageName")};
    context.identifier = app.at("identifier");

    const std::string dev_url_text = app.at("devUrl");
    const auto dev_url = url::parse(dev_url_text);
    if (!dev_url) return fail("invalid development server address \"" + dev_url_text + "\"");
    context.settings = {app.at("globalPageApi"), *dev_url, app.at("frontendDist"),
                        app.at("bundleIcons").get<std::vector<std::string>>()};

    auto grants = parse_grants(json::parse(sources.grants_config));
    if (!grants) return std::unexpected(grants.error());
    context.grants = std::move(*grants);

    // The size is compared in bytes, four to a pixel: 32 x 32 pixels need exactly 4096.
    if (sources.icon_rgba.size() != shell::Icon::kSize * shell::Icon::kSize * 4) {
      return fail("the window icon is not 32 x 32 RGBA pixels");
    }
    context.assets = sources.assets;
    context.icon = {sources.icon_rgba};
    context.page_scripts.assign(sources.page_scripts.begin(), sources.page_scripts.end());
    return context;
  } catch (const json::exception& error) {
    return fail(std::string("invalid configuration: ") + error.what());
  }
}

}  // namespace tarvo::app
