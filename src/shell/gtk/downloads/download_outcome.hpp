// What the engine's account of a download means for the program: why it failed, and which
// digest the server declared for the file.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "downloads/digest.hpp"
#include "downloads/download_event.hpp"

namespace tarvo::shell::gtk {

// Why download failed with error, the file having been meant for destination.
DownloadFailure failure_of(WebKitDownload* download, const GError* error,
                           const std::string& destination);

// The digest that an answer with headers and status declares, if any.
std::optional<Digest> declared_digest_in(SoupMessageHeaders* headers, int status);

// The digest that the download's response declares, if any.
std::optional<Digest> declared_digest_of(WebKitDownload* download);

// A field of headers, its repeated lines joined as one list; none when absent.
std::optional<std::string> header_field(SoupMessageHeaders* headers, const char* name);

}  // namespace tarvo::shell::gtk
