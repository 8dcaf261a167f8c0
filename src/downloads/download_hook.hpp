// Downloads of the main window: saved without a dialog into the Downloads folder under a
// name that overwrites nothing, and shown in the file manager once complete. Each name is
// held by a file the hook creates as it chooses the name (see downloads/reserved_file.hpp); a
// download that fails takes away that file, and only that file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/download_batches.hpp"
#include "downloads/reserved_file.hpp"
#include "shell/shell.hpp"

namespace tarvo::app {

// The downloads under way, each with the file reserved for it: a finish reveals its own
// file, and no new download is given a name that one under way will write. Downloads
// started together form a batch, told about once when the last of them ends.
class DownloadsInProgress {
 public:
  // A page that starts downloads on its own (see shell::DownloadEvent::unasked) has one
  // saved per this long; the rest are cancelled before anything is written.
  static constexpr std::chrono::seconds kUnaskedSpan{30};

  explicit DownloadsInProgress(DownloadBatches::Clock clock = std::chrono::steady_clock::now)
      : clock_(clock), batches_(std::move(clock)) {}
  // began: when the download began, if known (see shell::DownloadEvent::began).
  void add(std::uint64_t download, shell::ReservedFile destination,
           std::optional<std::chrono::steady_clock::time_point> began = std::nullopt);
  // The destination of download, forgotten from now on; none when unknown.
  std::optional<shell::ReservedFile> take(std::uint64_t download);
  bool writes_to(const std::string& path);
  // The batch of download, once it was the last of it to end.
  std::optional<Batch> end(std::uint64_t download, DownloadEnd how);
  // The same for a download that ends before it starts: it ends with the batch under way.
  std::optional<Batch> end_unstarted(std::uint64_t download, DownloadEnd how);
  // Whether a download the page started on its own may go ahead now, counting it if so.
  bool may_start_unasked();
  // The batches that ended and take no more downloads (see DownloadBatches::due).
  std::vector<Batch> due();
  // See DownloadBatches::next_due_in.
  std::optional<std::chrono::milliseconds> next_due_in();
  std::chrono::steady_clock::time_point now() const { return clock_(); }

 private:
  std::mutex lock_;
  DownloadBatches::Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> last_unasked_;
  std::map<std::uint64_t, shell::ReservedFile> destinations_;
  DownloadBatches batches_;
};

// The last component of a proposed destination, or "descarga" when there is none (an
// empty path, "/", "." or "..") or it is not UTF-8 text.
std::string download_file_name(std::string_view proposed_destination);

// Decides one download event: a request goes ahead into a file reserved for it, or is
// cancelled when no name can be reserved (a missing or read-only folder, say).
bool handle_download(DownloadsInProgress& downloads, shell::Launcher& launcher,
                     shell::DownloadEvent& event);

// Tells the batches whose news was held until no more downloads could join them.
void tell_due_batches(DownloadsInProgress& downloads, shell::Launcher& launcher);

// Runs a task on the main thread after a delay.
using Later = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

// The window's download hook, holding downloads for as long as it exists; later tells the
// batches held back once they can take no more downloads.
shell::DownloadHook download_hook(std::shared_ptr<DownloadsInProgress> downloads,
                                  shell::Launcher& launcher, Later later);

}  // namespace tarvo::app
