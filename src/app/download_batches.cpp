/*
 * Groups downloads by when they start and gives back a group's results together, once its last
 * member has ended.
 */
#include "app/download_batches.hpp"

#include <algorithm>

namespace tarvo::app {

DownloadBatches::DownloadBatches(Clock clock) : clock_(std::move(clock)) {}

void DownloadBatches::started(std::uint64_t download) {
  if (ends_.contains(download)) return;
  const auto now = clock_();
  // Measured from the batch's first start, not its latest, so a steady trickle of downloads still
  // opens new batches.
  if (open_.empty() || now - open_.back().first_start >= kTogether) open_.push_back({now, {}});
  open_.back().members.push_back(download);
  ends_.emplace(download, std::nullopt);
}

std::optional<Batch> DownloadBatches::ended(std::uint64_t download, DownloadEnd end) {
  const auto it = ends_.find(download);
  if (it == ends_.end()) return Batch{std::move(end)};
  it->second = std::move(end);
  // Found without a check because started() enters an id in both ends_ and a batch, and both are
  // cleared together.
  const auto own = std::ranges::find_if(open_, [&](const Open& open) {
    return std::ranges::find(open.members, download) != open.members.end();
  });
  const auto under_way = [&](std::uint64_t member) { return !ends_.at(member); };
  if (std::ranges::any_of(own->members, under_way)) return std::nullopt;
  Batch batch;
  for (const std::uint64_t member : own->members) {
    batch.push_back(std::move(*ends_.at(member)));
    ends_.erase(member);
  }
  open_.erase(own);
  return batch;
}

}  // namespace tarvo::app
