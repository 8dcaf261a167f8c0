/*
 * Checks the program's context, from the configuration texts to the pages served out of it.
 * build_context turns the embedded sources into identity, settings, icon, grants and assets, or
 * gives an error and no context at all. Several tests compare the result with fixed values or with
 * files in the project folder. The serving test instead fills a context by hand with small
 * Brotli-compressed assets, so that it depends on no shipped page. Version parsing is tested on
 * its own at the end.
 */
#include "app/context_builder.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/constants.hpp"
#include "shell/app_local.hpp"

namespace tarvo::app {
namespace {

// Reads in binary, so that line endings stay as they are and the comparison is byte for byte. A
// file that cannot be opened gives an empty string, not an error; the mismatch with the asset then
// fails the test.
std::string project_file(const std::string& path) {
  std::ifstream in(std::string(TARVO_PROJECT_ROOT) + "/" + path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(Context, BuildsFromTheCompiledInConfiguration) {
  const auto context = build_context(embedded_sources());
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->product_name(), "Tarvo Studios");
  EXPECT_EQ(context->version(), (shell::SemVer{0, 2, 0, "", ""}));
  EXPECT_EQ(context->version().to_string(), "0.2.0");
  EXPECT_EQ(context->identifier, "es.tarvorecords.studios");
  EXPECT_EQ(context->identifier.size(), 23u);
  EXPECT_EQ(context->package.package_name, "tarvo-studios");
  EXPECT_EQ(context->package.authors, "Tarvo Records");
  EXPECT_EQ(context->package.description,
            "Tarvo Studios \u2014 app de escritorio para entregar mezclas y masters");
  EXPECT_TRUE(context->settings.global_page_api);
  EXPECT_EQ(context->settings.dev_url.href(), "http://localhost:1420/");
  EXPECT_EQ(context->settings.bundle_icons.size(), 5u);
  // Four bytes a pixel, so 4096 bytes are 1024 pixels.
  EXPECT_EQ(context->icon.rgba.size(), 4096u);
  // Alpha is the fourth byte of each pixel: indexes 3, 7, 11 and so on. The assertion stops at the
  // first pixel that is not opaque instead of reporting up to 1024 of them.
  for (std::size_t alpha = 3; alpha < context->icon.rgba.size(); alpha += 4) {
    ASSERT_EQ(context->icon.rgba[alpha], 255) << "pixel " << alpha / 4 << " is not opaque";
  }
}

TEST(Context, GrantTableHoldsEveryOperationOnce) {
  const auto context = build_context(embedded_sources());
  ASSERT_TRUE(context);
  std::set<std::string> operations;
  int for_both_kinds = 0;
  for (const auto& grant : context->grants) {
    // insert reports false in second when the name is already in the set, which is how a repeated
    // operation is caught.
    EXPECT_TRUE(operations.insert(grant.operation).second) << grant.operation;
    bool remote = false;
    for (const auto& entry : grant.entries) {
      ASSERT_EQ(entry.windows.size(), 1u);
      EXPECT_EQ(entry.windows[0].pattern(), "main");
      EXPECT_TRUE(entry.webviews.empty());
      remote = remote || entry.context == shell::PageContext::kRemote;
    }
    // Adds one for the grant, however many remote entries it has, so the total counts operations
    // and not entries.
    for_both_kinds += remote ? 1 : 0;
  }
  EXPECT_EQ(operations.size(), 111u);
  EXPECT_EQ(for_both_kinds, 19);
}

TEST(Context, FailsAsAWholeOnABadValue) {
  const std::string app = std::string(embedded_sources().app_config);
  const std::string grants = std::string(embedded_sources().grants_config);
  // Changes the first occurrence only. The check that the text was found keeps a case from passing
  // on an unchanged configuration after the shipped one is reworded.
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Each case spoils one of the two texts and leaves the other as shipped, so the error can only
  // come from that change. "0.2" lacks its third number, "00.2.0" has a leading zero, 99999 is
  // above the highest port, 65535, and "ma[in" opens a bracket that never closes.
  const struct {
    std::string app;
    std::string grants;
    const char* error;
  } cases[] = {
      {replaced(app, "\"0.2.0\"", "\"0.2\""), grants, "invalid version"},
      {replaced(app, "\"0.2.0\"", "\"00.2.0\""), grants, "invalid version"},
      {replaced(app, "http://localhost:1420/", "http://localhost:99999/"), grants,
       "invalid development server address"},
      {app, replaced(grants, "\"main\"", "\"ma[in\""), "invalid glob pattern"},
      {app, replaced(grants, "https://tarvo.studio/*", "https://tarvo.studio/(*"),
       "invalid origin pattern"},
      {app, replaced(grants, "\"remote\"", "\"elsewhere\""), "unknown page context"},
      {"{", grants, "invalid configuration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ContextSources sources = embedded_sources();
    sources.app_config = c.app;
    sources.grants_config = c.grants;
    const auto context = build_context(sources);
    ASSERT_FALSE(context);
    // Only a part of the message is required, so build_context may add details around it.
    EXPECT_NE(context.error().find(c.error), std::string::npos) << context.error();
  }
}

TEST(Context, AssetLookupGivesTheFilesAsWritten) {
  const auto context = build_context(embedded_sources());
  ASSERT_TRUE(context);
  // The leading slash is optional, but the rest must name a file exactly: "/" and "index" find
  // nothing here. Falling back to a page is the work of serve_app_local.
  EXPECT_EQ(context->asset("/index.html"), project_file("dist/index.html"));
  EXPECT_EQ(context->asset("tarvo-logo.svg"), project_file("dist/tarvo-logo.svg"));
  EXPECT_FALSE(context->asset("/missing.html"));
  EXPECT_FALSE(context->asset("/"));
  EXPECT_FALSE(context->asset("index"));
}

TEST(Context, SplashPageFallsBackToTheSameDefaultOrigin) {
  const auto context = build_context(embedded_sources());
  ASSERT_TRUE(context);
  const auto page = context->asset("/index.html");
  ASSERT_TRUE(page);
  // The page holds its own copy of the origin in single quotes. Changing the constant without the
  // page, or the page's quoting, fails here.
  EXPECT_NE(page->find("'" + std::string(kDefaultOrigin) + "'"), std::string::npos);
}

std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // size carries the room in the buffer into the encoder and the number of bytes written out of
  // it. The resize below needs that second value, or the asset would end in unused zero bytes.
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(AppLocal, EveryPathWithoutAFileShowsTheSplashPage) {
  const auto index = compress("splash");
  const auto about = compress("about");
  const auto guide = compress("guide");
  const auto logo = compress("<svg/>");
  const shell::EmbeddedAsset assets[] = {{"/index.html", index},
                                         {"/about.html", about},
                                         {"/guide/index.html", guide},
                                         {"/tarvo-logo.svg", logo}};
  shell::Context context;
  context.assets = assets;
  const struct {
    const char* path;
    const char* body;
    const char* type;
  } cases[] = {
      {"", "splash", "text/html"},
      {"/", "splash", "text/html"},
      {"/index.html", "splash", "text/html"},
      {"/about.html", "about", "text/html"},
      {"/about", "about", "text/html"},
      {"/guide", "guide", "text/html"},
      {"/tarvo-logo.svg", "<svg/>", "image/svg+xml"},
      {"/tarvo%2Dlogo.svg", "splash", "text/html"},
      {"/nothing/here", "splash", "text/html"},
      {"/../../etc/passwd", "splash", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto response = shell::serve_app_local(context, c.path);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, c.body);
    EXPECT_EQ(response->content_type, c.type);
  }
}

TEST(SemVer, ParsesTheStandardForms) {
  EXPECT_EQ(shell::parse_semver("1.20.3-rc.1+build.5"),
            (shell::SemVer{1, 20, 3, "rc.1", "build.5"}));
  // Besides missing and extra numbers, these cover leading zeros, in the core ("01.2.3") and in a
  // numeric pre-release part ("1.2.3-01"), and empty parts after "-", after "+" or between two
  // dots.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x",
                          "1.2.3+", "v1.2.3", "1.2.3-a..b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(shell::parse_semver(bad));
  }
}

}  // namespace
}  // namespace tarvo::app
