/*
 * Groups downloads by when they began and hands out the ends of a group together. started() places
 * a download in an open batch and ended() records its end, returning the batch if that completes
 * it. A batch whose ends all came early is given out by due(), and next_due_in() says how long to
 * wait before calling it. open_ and ends_ must hold the same downloads.
 */
#include "downloads/download_batches.hpp"

#include <algorithm>

namespace tarvo::app {

DownloadBatches::DownloadBatches(Clock clock) : clock_(std::move(clock)) {}

void DownloadBatches::started(std::uint64_t download,
                              std::optional<std::chrono::steady_clock::time_point> at) {
  // A repeated start is ignored while the download is still held, so it cannot become a member
  // twice.
  if (ends_.contains(download)) return;
  const auto began = at.value_or(clock_());
  const auto together = [&](const Open& open) {
    // Measured both ways: a click 1.5 s before the batch's first start joins it, one 2 s away does
    // not.
    const auto gap = began > open.first_start ? began - open.first_start : open.first_start - began;
    return gap < kTogether;
  };
  // A download answered late is dated from its click, which may come before batches opened
  // meanwhile: it joins the latest batch it started close to, or opens one in its place.
  if (const auto joined = std::find_if(open_.rbegin(), open_.rend(), together);
      joined != open_.rend()) {
    joined->members.push_back(download);
  } else {
    const auto later =
        std::ranges::find_if(open_, [&](const Open& open) { return open.first_start > began; });
    // Inserting before the later batches keeps open_ sorted, the order due() reports in.
    open_.insert(later, Open{began, {download}});
  }
  ends_.emplace(download, std::nullopt);
}

bool DownloadBatches::all_ended(const Open& open) const {
  return std::ranges::all_of(open.members,
                             [&](std::uint64_t member) { return ends_.at(member).has_value(); });
}

bool DownloadBatches::complete(const Open& open, std::chrono::steady_clock::time_point now) const {
  return now - open.first_start >= kTogether && all_ended(open);
}

Batch DownloadBatches::take(std::vector<Open>::iterator open) {
  Batch batch;
  for (const std::uint64_t member : open->members) {
    // Callers must have checked all_ended(), since an end still empty would be dereferenced here.
    batch.push_back(std::move(*ends_.at(member)));
    ends_.erase(member);
  }
  open_.erase(open);
  return batch;
}

std::optional<Batch> DownloadBatches::ended(std::uint64_t download, DownloadEnd end) {
  const auto it = ends_.find(download);
  if (it == ends_.end()) return Batch{std::move(end)};
  it->second = std::move(end);
  const auto own = std::ranges::find_if(open_, [&](const Open& open) {
    return std::ranges::find(open.members, download) != open.members.end();
  });
  // own is valid: started() enters a download in both containers and take() removes it from both.
  if (!complete(*own, clock_())) return std::nullopt;
  return take(own);
}

std::vector<Batch> DownloadBatches::due() {
  const auto now = clock_();
  std::vector<Batch> batches;
  for (auto open = open_.begin(); open != open_.end();) {
    if (complete(*open, now)) {
      batches.push_back(take(open));
      open = open_.begin();  // take() moved the rest
    } else {
      ++open;
    }
  }
  return batches;
}

std::optional<std::chrono::milliseconds> DownloadBatches::next_due_in() const {
  const auto now = clock_();
  std::optional<std::chrono::milliseconds> next;
  for (const Open& open : open_) {
    if (!all_ended(open)) continue;
    const auto left =
        std::max(open.first_start + kTogether - now, std::chrono::steady_clock::duration::zero());
    // Rounded up so that a timer does not fire just before the batch is due: 0.4 ms left gives 1
    // ms.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(left);
    if (!next || wait < *next) next = wait;
  }
  return next;
}

}  // namespace tarvo::app
