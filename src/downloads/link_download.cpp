#include "downloads/link_download.hpp"

#include <nlohmann/json.hpp>

#include <optional>

#include "shell/json_bounds.hpp"

namespace tarvo::shell {

namespace {

using json = nlohmann::json;

// Well above any link the studio makes, well below what would cost memory.
constexpr std::size_t kMaxMessageBytes = 64 * 1024;

// The origin a URL's document would have: scheme, host and port of an http(s) URL, and of
// the URL inside a blob URL; none for anything else (an opaque origin matches nothing).
std::optional<url::Url> origin_of(const url::Url& address) {
  if (address.scheme() == "blob") {
    const auto inner = url::parse(address.pathname());
    if (!inner || inner->scheme() == "blob") return std::nullopt;
    return origin_of(*inner);
  }
  if (address.scheme() != "http" && address.scheme() != "https") return std::nullopt;
  return address;
}

bool same_origin(const url::Url& a, const url::Url& b) {
  const auto left = origin_of(a);
  const auto right = origin_of(b);
  return left && right && left->scheme() == right->scheme() &&
         left->host_view() == right->host_view() && left->port() == right->port();
}

}  // namespace

Result<LinkDownload> parse_link_download(std::string_view message) {
  if (message.size() > kMaxMessageBytes) return fail("the download link is too long");
  if (json_nesting(message) > 1) return fail("malformed download link");  // flat, as sent
  const json value = json::parse(message, nullptr, false);
  if (!value.is_object()) return fail("malformed download link");
  const auto text = [&](const char* key) -> const std::string* {
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* document = text("document");
  const std::string* address = text("url");
  const std::string* name = text("name");
  if (document == nullptr || address == nullptr || name == nullptr) {
    return fail("malformed download link");
  }
  auto parsed = url::parse(*address);
  if (!parsed) return fail("not a URL: the download link");
  return LinkDownload{*document, std::move(*parsed), *name};
}

bool link_download_allowed(const LinkDownload& link, const url::Url& committed) {
  const auto document = url::parse(link.document);
  return document && same_origin(*document, committed) && same_origin(link.url, *document);
}

}  // namespace tarvo::shell
