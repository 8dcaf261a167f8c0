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

// The digest that the download's response declares, if any.
std::optional<Digest> declared_digest_of(WebKitDownload* download);

}  // namespace tarvo::shell::gtk
