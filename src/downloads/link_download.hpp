// Download links the page's top frame activates, which the shell starts itself: the web
// engine starts each as a navigation of the page, and a newer navigation cancels one still
// being decided, so of several links clicked at once only the last would be saved. Read as
// untrusted input: what the bridge sent, then whether the engine would download it too.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.hpp"
#include "url/url.hpp"

namespace tarvo::shell {

struct LinkDownload {
  std::string document;  // the address of the document whose link it is, as its bridge read it
  url::Url url;          // http(s), or a blob URL the bridge made of the link's data
  std::string name;      // the link's download attribute; may be empty
};

// The bridge's message: {"document": URL, "url": URL, "name": text}. Anything else fails.
Result<LinkDownload> parse_link_download(std::string_view message);

// Whether the committed document of the window may have link downloaded: the link belongs to
// that document, and is of its own origin (http, https, or blob), as the engine requires of
// a download link; a link elsewhere is followed as a link, never downloaded.
bool link_download_allowed(const LinkDownload& link, const url::Url& committed);

}  // namespace tarvo::shell
