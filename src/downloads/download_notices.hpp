// What the user is told when a batch of downloads has ended, in Spanish.
#pragma once

#include <optional>
#include <string>

#include "downloads/download_batches.hpp"

namespace tarvo::app {

struct DownloadNotice {
  std::string title;
  std::string body;
  std::string reveal;  // the file its activation shows in the file manager; empty: none
  bool operator==(const DownloadNotice&) const = default;
};

// What the user is told when the server of a download cannot let it carry on after a cut,
// so that it starts over from its first byte.
DownloadNotice restart_notice(const std::string& name);

// The one notification for a batch, or none when there is nothing to tell: every file was
// saved and already shown in the file manager (the user was looking), or the program
// itself stopped the downloads. Failures are always told.
std::optional<DownloadNotice> batch_notice(const Batch& batch);

}  // namespace tarvo::app
