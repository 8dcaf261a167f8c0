// Downloads started together are told together: the studio's "download all" of twenty
// stems ends in one notification, not twenty.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloads/download_event.hpp"

namespace tarvo::app {

// How one download ended, as the user is told.
struct DownloadEnd {
  std::string name;  // the file's name
  // The saved file; after a digest mismatch, where its bytes were set aside (empty: gone).
  std::string path;
  shell::DownloadFailure failure = shell::DownloadFailure::kNone;
  bool saved = false;     // complete, and verified when the server declared a digest
  bool revealed = false;  // already shown in the file manager
  // The page started it on its own: its file is told, never shown in the file manager.
  bool unasked = false;
  // After a digest mismatch: the file could not be set aside and is still under path.
  bool left_in_place = false;
  // After a failure: asks for the download again; null when it cannot be.
  std::shared_ptr<const std::function<void()>> retry{};
  bool operator==(const DownloadEnd&) const = default;
};

// The downloads of one batch, in the order they started.
using Batch = std::vector<DownloadEnd>;

// Downloads started together form a batch: a batch takes the downloads that start within
// a short while of its first (a "download all" clicks them in one go), and is told once
// all of those have ended and that while is over, so that small files that end before the
// last of them starts are still told with it. A download that starts later opens a batch
// of its own, so one long or stalled download holds back the news of its own batch only.
class DownloadBatches {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long after its first start a batch still takes new downloads.
  static constexpr std::chrono::milliseconds kTogether{2000};

  explicit DownloadBatches(Clock clock = std::chrono::steady_clock::now);
  // at: when the download began, if not now.
  void started(std::uint64_t download,
               std::optional<std::chrono::steady_clock::time_point> at = std::nullopt);
  // The whole batch once this was the last of it under way and the batch takes no more; a
  // download that never started (as far as this knows) ends in a batch of its own. Until
  // then the end is kept: due() gives the batch once its while is over.
  std::optional<Batch> ended(std::uint64_t download, DownloadEnd end);
  // The batches whose downloads have all ended and that take no more, by first start.
  std::vector<Batch> due();
  // How long until the first batch whose downloads have all ended takes no more (zero when
  // it is due now); none while every batch has a download under way.
  std::optional<std::chrono::milliseconds> next_due_in() const;

 private:
  struct Open {
    std::chrono::steady_clock::time_point first_start;
    std::vector<std::uint64_t> members;  // by start
  };
  Clock clock_;
  bool all_ended(const Open& open) const;
  bool complete(const Open& open, std::chrono::steady_clock::time_point now) const;
  Batch take(std::vector<Open>::iterator open);

  std::vector<Open> open_;                                    // by first start
  std::map<std::uint64_t, std::optional<DownloadEnd>> ends_;  // empty: still under way
};

}  // namespace tarvo::app
