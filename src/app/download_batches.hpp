// Downloads started together are told together: the studio's "download all" of twenty
// stems ends in one notification, not twenty.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/download.hpp"

namespace tarvo::app {

// How one download ended, as the user is told.
struct DownloadEnd {
  std::string name;  // the file's name
  // The saved file; after a digest mismatch, where its bytes were set aside (empty: gone).
  std::string path;
  shell::DownloadFailure failure = shell::DownloadFailure::kNone;
  bool saved = false;     // complete, and verified when the server declared a digest
  bool revealed = false;  // already shown in the file manager
  bool operator==(const DownloadEnd&) const = default;
};

// The downloads of one batch, in the order they started.
using Batch = std::vector<DownloadEnd>;

// A batch is open while any of its downloads is under way, and a download that starts
// while one is open joins it: downloads that overlap end as one batch, however many there
// are. A download that starts when none is under way opens a new batch.
class DownloadBatches {
 public:
  void started(std::uint64_t download);
  // The whole batch once this was the last of it under way; a download that never
  // started (as far as this knows) ends in a batch of its own.
  std::optional<Batch> ended(std::uint64_t download, DownloadEnd end);

 private:
  std::vector<std::uint64_t> order_;                          // the open batch, by start
  std::map<std::uint64_t, std::optional<DownloadEnd>> ends_;  // empty: still under way
};

}  // namespace tarvo::app
