#include "downloads/download_hook.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "downloads/download_notices.hpp"
#include "downloads/unique_path.hpp"
#include "downloads/unverified_file.hpp"
#include "url/unicode.hpp"

namespace tarvo::app {

void DownloadsInProgress::add(std::uint64_t download, shell::ReservedFile destination,
                              std::optional<std::chrono::steady_clock::time_point> began) {
  std::lock_guard guard(lock_);
  destinations_[download] = std::move(destination);
  batches_.started(download, began);
}

std::optional<shell::ReservedFile> DownloadsInProgress::take(std::uint64_t download) {
  std::lock_guard guard(lock_);
  const auto it = destinations_.find(download);
  if (it == destinations_.end()) return std::nullopt;
  shell::ReservedFile destination = std::move(it->second);
  destinations_.erase(it);
  return destination;
}

bool DownloadsInProgress::writes_to(const std::string& path) {
  std::lock_guard guard(lock_);
  for (const auto& [download, destination] : destinations_) {
    if (destination.path == path) return true;
  }
  return false;
}

std::optional<Batch> DownloadsInProgress::end(std::uint64_t download, DownloadEnd how) {
  std::lock_guard guard(lock_);
  return batches_.ended(download, std::move(how));
}

std::optional<Batch> DownloadsInProgress::end_unstarted(std::uint64_t download, DownloadEnd how) {
  std::lock_guard guard(lock_);
  batches_.started(download);
  return batches_.ended(download, std::move(how));
}

bool DownloadsInProgress::may_start_unasked() {
  std::lock_guard guard(lock_);
  const auto now = clock_();
  if (last_unasked_ && now - *last_unasked_ < kUnaskedSpan) return false;
  last_unasked_ = now;
  return true;
}

std::vector<Batch> DownloadsInProgress::due() {
  std::lock_guard guard(lock_);
  return batches_.due();
}

std::optional<std::chrono::milliseconds> DownloadsInProgress::next_due_in() {
  std::lock_guard guard(lock_);
  return batches_.next_due_in();
}

std::string download_file_name(std::string_view proposed_destination) {
  std::string_view path = proposed_destination;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);  // "a/b/" ends in b
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || !url::is_valid_utf8(last)) {
    return std::string(kDefaultFileName);
  }
  return std::string(last);
}

namespace {

// The first free name for the download that can be reserved, else the shell's own
// proposal (numbered without limit) when every numbered name is in use. A name that
// another program takes between the check and the creation is passed over like any
// taken one; an error that no other name would mend (a missing folder) ends the search.
std::optional<shell::ReservedFile> reserve_destination(DownloadsInProgress& downloads,
                                                       std::string_view folder,
                                                       const std::string& proposal) {
  std::set<std::string> lost;
  const auto taken = [&](const std::string& path) {
    return lost.contains(path) || shell::name_in_use(path) || downloads.writes_to(path);
  };
  const std::string name = download_file_name(proposal);
  // Each turn loses one more of the 1000 names, so this ends.
  for (;;) {
    std::string path = unique_path(folder, name, taken);
    if (taken(path)) path = proposal;
    if (lost.contains(path)) return std::nullopt;
    auto reserved = shell::reserve_file(path);
    if (reserved) return std::move(*reserved);
    if (reserved.error() == shell::ReserveError::kFailed) return std::nullopt;
    lost.insert(std::move(path));
  }
}

// One notification for the batch; activating it shows the file it names.
void announce(const Batch& batch, shell::Launcher& launcher) {
  // The batch's files are shown together, once: one file manager window, never one per
  // file (a "download all" of sixty stems).
  std::vector<std::string> saved_paths;
  for (const DownloadEnd& end : batch) {
    if (end.saved && !end.unasked && !end.path.empty()) saved_paths.push_back(end.path);
  }
  if (!saved_paths.empty())
    (void)launcher.reveal(saved_paths);  // a missing file manager changes nothing

  auto notice = batch_notice(batch);
  if (!notice) return;
  shell::Notice posted{std::move(notice->title), std::move(notice->body), {}};
  // A notice of failures only, whose downloads can be asked for again, offers that.
  std::vector<std::shared_ptr<const std::function<void()>>> retries;
  for (const DownloadEnd& end : batch) {
    if (end.retry) retries.push_back(end.retry);
  }
  if (notice->reveal.empty() && !retries.empty()) {
    posted.action_label = "Reintentar";
    posted.on_activated = [retries = std::move(retries)] {
      for (const auto& retry : retries) (*retry)();
    };
  }
  if (!notice->reveal.empty()) {
    posted.on_activated = [&launcher, path = std::move(notice->reveal)] {
      (void)launcher.reveal({path});
    };
  }
  (void)launcher.notify(std::move(posted));  // a full queue or no service changes nothing
}

// Why no file could be made for a download: its folder is gone, or it cannot be written.
shell::DownloadFailure reservation_failure(const std::string& folder) {
  std::error_code error;
  const bool folder_there = std::filesystem::is_directory(folder.empty() ? "." : folder, error);
  return folder_there ? shell::DownloadFailure::kWrite : shell::DownloadFailure::kFolderMissing;
}

bool on_request(DownloadsInProgress& downloads, shell::Launcher& launcher,
                shell::DownloadEvent& event) {
  // A page on its own saves one file now and then, not a stream of them.
  if (event.unasked && !downloads.may_start_unasked()) return false;
  // Without a Downloads folder the shell's proposal, already free, is kept where it is.
  std::string folder = launcher.downloads_folder();
  if (folder.empty()) folder = shell::folder_of(event.destination);
  auto reserved = reserve_destination(downloads, folder, event.destination);
  if (!reserved) {
    // Nothing is written anywhere; the user is told, as for any download that fails.
    DownloadEnd end{download_file_name(event.destination), "", reservation_failure(folder), false};
    if (auto batch = downloads.end_unstarted(event.download, std::move(end))) {
      announce(*batch, launcher);
    }
    return false;
  }
  event.destination = reserved->path;
  event.reserved = true;
  downloads.add(event.download, std::move(*reserved), event.began);
  return true;
}

// A completed file is shown in the file manager; when the user was not looking at the
// window, a notification tells of it too, and shows it again when activated.
void on_finish(DownloadsInProgress& downloads, shell::Launcher& launcher,
               shell::DownloadEvent& event) {
  const auto destination = downloads.take(event.download);
  if (!destination) {
    // A download that failed before it was requested (no answer from the server) wrote
    // nothing; one the program cancelled was told of already, when it was refused.
    if (event.success || event.failure == shell::DownloadFailure::kNone ||
        event.failure == shell::DownloadFailure::kCancelled) {
      return;
    }
    DownloadEnd end{download_file_name(event.destination), "", event.failure, false};
    if (auto batch = downloads.end_unstarted(event.download, std::move(end))) {
      announce(*batch, launcher);
    }
    return;
  }
  // The shell saves under another free name of the folder when another file has come to
  // stand under the reserved one meanwhile; it says so in the destination.
  const bool renamed = event.written && !event.set_aside &&
                       event.destination != destination->path &&
                       shell::folder_of(event.destination) == shell::folder_of(destination->path);
  const std::string path = renamed ? event.destination : destination->path;
  DownloadEnd end{download_file_name(path), path, event.failure, event.success};
  if (event.success) {
    end.failure = shell::DownloadFailure::kNone;
    end.unasked = event.unasked;
    end.revealed = event.window_focused && !event.unasked;  // shown with its batch
  } else if (event.set_aside) {
    end.path = event.destination;
  } else if (event.failure == shell::DownloadFailure::kDigestMismatch) {
    const SetAside aside = set_aside_unverified(path, event.written);
    end.path = aside.path;
    end.left_in_place = !aside.moved && !aside.path.empty();
  } else {
    // The engine removes what it wrote; the empty file is left when it wrote nothing. The
    // shell may keep its bytes for a retry, and the name with them.
    if (!event.kept) shell::remove_if_still_reserved(*destination);
    end.path.clear();  // nothing was kept
    if (event.retry && event.failure != shell::DownloadFailure::kCancelled) {
      end.retry = std::make_shared<const std::function<void()>>(event.retry);
    }
  }
  event.destination = end.path;
  if (auto batch = downloads.end(event.download, std::move(end))) announce(*batch, launcher);
}

// A download of an earlier run keeps its name while the empty file there is still the one
// reserved for it; otherwise it takes a new one, as a new download would.
bool on_resumed(DownloadsInProgress& downloads, shell::DownloadEvent& event) {
  if (event.reservation && event.reservation->path == event.destination &&
      shell::still_reserved(*event.reservation)) {
    downloads.add(event.download, *event.reservation);
    return true;
  }
  auto reserved = reserve_destination(downloads, std::string(shell::folder_of(event.destination)),
                                      event.destination);
  if (!reserved) return false;
  event.destination = reserved->path;
  event.reservation = *reserved;
  downloads.add(event.download, std::move(*reserved));
  return true;
}

// The server could not carry a download on: the user hears once that it starts over.
void on_restarted(shell::Launcher& launcher, const shell::DownloadEvent& event) {
  const DownloadNotice notice = restart_notice(download_file_name(event.destination));
  (void)launcher.notify({notice.title, notice.body, {}});
}

}  // namespace

bool handle_download(DownloadsInProgress& downloads, shell::Launcher& launcher,
                     shell::DownloadEvent& event) {
  switch (event.kind) {
    case shell::DownloadEvent::Kind::kRequested:
      return on_request(downloads, launcher, event);
    case shell::DownloadEvent::Kind::kResumed:
      return on_resumed(downloads, event);
    case shell::DownloadEvent::Kind::kRestarted:
      on_restarted(launcher, event);
      return true;
    case shell::DownloadEvent::Kind::kFinished:
      break;
  }
  on_finish(downloads, launcher, event);
  return true;
}

void tell_due_batches(DownloadsInProgress& downloads, shell::Launcher& launcher) {
  for (const Batch& batch : downloads.due()) announce(batch, launcher);
}

namespace {

// A batch whose downloads have all ended may still be taking new ones: its news waits
// until it takes no more, and no longer (a file that took a second is shown a second later,
// not two). One timer waits for the first such batch; each check arms it again for the
// next, since a check that comes late may find one batch due and the next not yet.
class DueBatches : public std::enable_shared_from_this<DueBatches> {
 public:
  DueBatches(std::shared_ptr<DownloadsInProgress> downloads, shell::Launcher& launcher, Later later)
      : downloads_(std::move(downloads)), launcher_(launcher), later_(std::move(later)) {}

  void arm() {
    const auto wait = downloads_->next_due_in();
    if (!wait) return;
    const auto when = downloads_->now() + *wait;
    {
      std::lock_guard guard(lock_);
      if (armed_ && *armed_ <= when) return;  // that check comes first and arms the next
      armed_ = when;
    }
    later_(*wait, [self = shared_from_this(), when] { self->check(when); });
  }

 private:
  void check(std::chrono::steady_clock::time_point armed_for) {
    {
      std::lock_guard guard(lock_);
      if (armed_ == armed_for) armed_.reset();
    }
    tell_due_batches(*downloads_, launcher_);
    arm();
  }

  std::shared_ptr<DownloadsInProgress> downloads_;
  shell::Launcher& launcher_;
  Later later_;
  std::mutex lock_;
  std::optional<std::chrono::steady_clock::time_point> armed_;
};

}  // namespace

shell::DownloadHook download_hook(std::shared_ptr<DownloadsInProgress> downloads,
                                  shell::Launcher& launcher, Later later) {
  auto due = std::make_shared<DueBatches>(downloads, launcher, std::move(later));
  return [downloads = std::move(downloads), &launcher, due](shell::DownloadEvent& event) {
    const bool go = handle_download(*downloads, launcher, event);
    if (event.kind == shell::DownloadEvent::Kind::kFinished || !go) due->arm();
    return go;
  };
}

}  // namespace tarvo::app
