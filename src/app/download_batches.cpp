#include "app/download_batches.hpp"

#include <algorithm>

namespace tarvo::app {

void DownloadBatches::started(std::uint64_t download) {
  if (ends_.contains(download)) return;
  order_.push_back(download);
  ends_.emplace(download, std::nullopt);
}

std::optional<Batch> DownloadBatches::ended(std::uint64_t download, DownloadEnd end) {
  const auto it = ends_.find(download);
  if (it == ends_.end()) return Batch{std::move(end)};
  it->second = std::move(end);
  if (std::ranges::any_of(ends_, [](const auto& entry) { return !entry.second; })) {
    return std::nullopt;
  }
  Batch batch;
  for (const std::uint64_t member : order_) batch.push_back(std::move(*ends_.at(member)));
  order_.clear();
  ends_.clear();
  return batch;
}

}  // namespace tarvo::app
