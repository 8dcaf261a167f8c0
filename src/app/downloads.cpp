#include "app/downloads.hpp"

#include "app/download_notices.hpp"
#include "app/unique_path.hpp"
#include "app/unverified_file.hpp"
#include "url/unicode.hpp"

namespace tarvo::app {

void DownloadsInProgress::add(std::uint64_t download, std::string destination) {
  std::lock_guard guard(lock_);
  destinations_[download] = std::move(destination);
  batches_.started(download);
}

std::string DownloadsInProgress::take(std::uint64_t download) {
  std::lock_guard guard(lock_);
  const auto it = destinations_.find(download);
  if (it == destinations_.end()) return {};
  std::string destination = std::move(it->second);
  destinations_.erase(it);
  return destination;
}

bool DownloadsInProgress::writes_to(const std::string& path) {
  std::lock_guard guard(lock_);
  for (const auto& [download, destination] : destinations_) {
    if (destination == path) return true;
  }
  return false;
}

std::optional<Batch> DownloadsInProgress::end(std::uint64_t download, DownloadEnd how) {
  std::lock_guard guard(lock_);
  return batches_.ended(download, std::move(how));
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

void on_request(DownloadsInProgress& downloads, shell::Launcher& launcher,
                shell::DownloadEvent& event) {
  const std::string folder = launcher.downloads_folder();
  if (!folder.empty()) {
    const auto taken = [&downloads](const std::string& path) {
      return shell::exists_on_disk(path) || downloads.writes_to(path);
    };
    std::string path = unique_path(folder, download_file_name(event.destination), taken);
    // With every numbered name taken, the shell's own proposal (numbered without limit)
    // stands rather than overwriting anything.
    if (!taken(path)) event.destination = std::move(path);
  }
  downloads.add(event.download, event.destination);
}

// One notification for the batch; activating it shows the file it names.
void announce(const Batch& batch, shell::Launcher& launcher) {
  auto notice = batch_notice(batch);
  if (!notice) return;
  shell::Notice posted{std::move(notice->title), std::move(notice->body), {}};
  if (!notice->reveal.empty()) {
    posted.on_activated = [&launcher, path = std::move(notice->reveal)] {
      (void)launcher.reveal(path);
    };
  }
  (void)launcher.notify(std::move(posted));  // a full queue or no service changes nothing
}

// A completed file is shown in the file manager at once while the user looks at the
// window; otherwise a notification tells of it, and shows it when activated.
void on_finish(DownloadsInProgress& downloads, shell::Launcher& launcher,
               const shell::DownloadEvent& event) {
  const std::string destination = downloads.take(event.download);
  if (destination.empty()) return;
  DownloadEnd end{download_file_name(destination), destination, event.failure, event.success};
  if (event.success) {
    end.failure = shell::DownloadFailure::kNone;
    if (event.window_focused) {
      (void)launcher.reveal(destination);  // a missing file manager changes nothing
      end.revealed = true;
    }
  } else if (event.failure == shell::DownloadFailure::kDigestMismatch) {
    end.path = set_aside_unverified(destination);
  } else {
    end.path.clear();  // nothing was kept
  }
  if (auto batch = downloads.end(event.download, std::move(end))) announce(*batch, launcher);
}

}  // namespace

bool handle_download(DownloadsInProgress& downloads, shell::Launcher& launcher,
                     shell::DownloadEvent& event) {
  if (event.kind == shell::DownloadEvent::Kind::kRequested) {
    on_request(downloads, launcher, event);
  } else {
    on_finish(downloads, launcher, event);
  }
  return true;
}

shell::DownloadHook download_hook(std::shared_ptr<DownloadsInProgress> downloads,
                                  shell::Launcher& launcher) {
  return [downloads = std::move(downloads), &launcher](shell::DownloadEvent& event) {
    return handle_download(*downloads, launcher, event);
  };
}

}  // namespace tarvo::app
