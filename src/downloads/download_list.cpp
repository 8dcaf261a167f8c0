/*
 * Holds the rows in the order they were added, and beside them a map from the same id to the row's
 * actions, its rate and when its progress was last told. News from the transfer comes in through
 * add, progress, set_state and set_path, which update the row before telling the observers within
 * the same call. The user's picks go the other way, through perform, which checks them against
 * actions_for.
 */
#include "downloads/download_list.hpp"

#include <algorithm>

namespace tarvo::downloads {

bool is_finished(DownloadState state) {
  switch (state) {
    case DownloadState::kDownloading:
    case DownloadState::kPaused:
    case DownloadState::kRetrying:
      return false;
    case DownloadState::kCompleted:
    case DownloadState::kVerified:
    case DownloadState::kUnverified:
    case DownloadState::kFailed:
      return true;
  }
  // Reached only by a value that is none of the enumerators; it counts as ended, so progress
  // leaves such a row alone.
  return true;
}

// With a total of 1000 bytes, 400 received and a speed of 200 this gives 3 seconds. Both counts
// are unsigned, so received beyond total is turned away before the subtraction could wrap to a
// huge number.
std::optional<double> seconds_left(const DownloadRow& row) {
  if (row.state != DownloadState::kDownloading || !row.total || row.speed <= 0 ||
      row.received > *row.total) {
    return std::nullopt;
  }
  return static_cast<double>(*row.total - row.received) / row.speed;
}

std::vector<DownloadAction> actions_for(const DownloadRow& row) {
  using enum DownloadAction;
  std::vector<DownloadAction> actions;
  const bool kept = !row.path.empty();
  switch (row.state) {
    case DownloadState::kDownloading:
    case DownloadState::kRetrying:
      if (row.can_pause) actions.push_back(kPause);
      actions.push_back(kCancel);
      break;
    case DownloadState::kPaused:
      actions = {kResume, kCancel};
      break;
    case DownloadState::kCompleted:
    case DownloadState::kVerified:
      if (kept) actions = {kShow, kOpen};
      break;
    case DownloadState::kUnverified:
      // Its set-aside bytes can be looked at, never opened as if they were the delivery.
      if (row.can_retry) actions.push_back(kRetry);
      if (kept) actions.push_back(kShow);
      break;
    case DownloadState::kFailed:
      if (row.can_retry) actions.push_back(kRetry);
      break;
  }
  return actions;
}

DownloadList::DownloadList(std::size_t kept_finished, std::size_t kept_with_bytes)
    : kept_finished_(kept_finished), kept_with_bytes_(kept_with_bytes) {}

// Members are destroyed in reverse order, so observers_ would be gone before extras_. Clearing
// extras_ first lets actions that call remove_observer as they are destroyed still find that
// vector.
DownloadList::~DownloadList() { extras_.clear(); }

DownloadId DownloadList::add(DownloadRow row, std::shared_ptr<DownloadActions> actions) {
  row.id = next_id_++;
  const DownloadId id = row.id;
  // Stored before the observers hear of the row, so that a perform called from on_row_added finds
  // its actions.
  extras_[id].actions = std::move(actions);
  rows_.push_back(std::move(row));
  for (auto* observer : observers_) observer->on_row_added(rows_.back());
  keep_bound();
  return id;
}

void DownloadList::restore(const std::vector<DownloadRow>& rows,
                           std::shared_ptr<DownloadActions> actions) {
  for (DownloadRow row : rows) {
    if (!is_finished(row.state)) continue;
    row.earlier_session = true;
    row.bytes_kept = BytesKept::kNo;  // bytes kept come back with the pending downloads
    row.speed = 0;
    add(std::move(row), actions);
  }
}

// The pointer leads into rows_, so adding or removing a row may leave it dangling.
DownloadRow* DownloadList::row(DownloadId id) {
  const auto it = std::find_if(rows_.begin(), rows_.end(), [id](auto& r) { return r.id == id; });
  return it == rows_.end() ? nullptr : &*it;
}

const DownloadRow* DownloadList::find(DownloadId id) const {
  return const_cast<DownloadList*>(this)->row(id);
}

void DownloadList::changed(const DownloadRow& changed_row) {
  for (auto* observer : observers_) observer->on_row_changed(changed_row);
}

void DownloadList::progress(DownloadId id, std::uint64_t received,
                            std::optional<std::uint64_t> total, Clock::time_point now) {
  DownloadRow* target = row(id);
  if (target == nullptr || is_finished(target->state)) return;
  Extra& extra = extras_[id];
  extra.rate.sample(received, now);
  target->received = received;
  target->total = total;
  target->speed = target->state == DownloadState::kDownloading ? extra.rate.bytes_per_second() : 0;
  // The row is already up to date; only the telling is skipped. Reports at 0, 100 and 260 ms are
  // told at 0 and 260, and a set_state in between hands over the skipped figures.
  if (extra.last_told && now - *extra.last_told < kProgressInterval) return;
  extra.last_told = now;
  changed(*target);
}

void DownloadList::set_state(DownloadId id, DownloadState state, std::string failure_reason,
                             BytesKept kept) {
  DownloadRow* target = row(id);
  if (target == nullptr) return;
  target->state = state;
  // A row under way never carries the kept mark or a reason, whatever the caller passed, so a
  // retry clears both.
  target->bytes_kept = is_finished(state) ? kept : BytesKept::kNo;
  target->failure_reason = state == DownloadState::kFailed ? std::move(failure_reason) : "";
  if (state != DownloadState::kDownloading) {
    extras_[id].rate.stop();
    target->speed = 0;
  }
  changed(*target);
  // Goes by the argument and not by target, since an observer told just above may have removed the
  // row.
  if (is_finished(state)) keep_bound();
}

void DownloadList::set_path(DownloadId id, std::string path) {
  DownloadRow* target = row(id);
  if (target == nullptr || target->path == path) return;
  target->path = std::move(path);
  changed(*target);
}

void DownloadList::remove(DownloadId id) {
  const auto it = std::find_if(rows_.begin(), rows_.end(), [id](auto& r) { return r.id == id; });
  if (it == rows_.end()) return;
  // Row and entry both go before anyone is told, so an observer that looks the id up finds
  // nothing.
  rows_.erase(it);
  extras_.erase(id);
  for (auto* observer : observers_) observer->on_row_removed(id);
}

void DownloadList::keep_bound() {
  // The two kinds are counted apart, so neither pushes out the other: with the default bounds up
  // to 50 of each stay.
  drop_oldest_beyond(kept_finished_, BytesKept::kNo);
  drop_oldest_beyond(kept_with_bytes_, BytesKept::kYes);
}

void DownloadList::drop_oldest_beyond(std::size_t bound, BytesKept kept) {
  const auto counted = [kept](const DownloadRow& r) {
    return is_finished(r.state) && r.bytes_kept == kept;
  };
  // An observer may remove rows while told of one removed: count and look afresh each time.
  while (static_cast<std::size_t>(std::count_if(rows_.begin(), rows_.end(), counted)) > bound) {
    // rows_ is in order of addition, so the first match was added earliest, not necessarily ended
    // earliest. With a bound of 2 and finished rows 3, 5 and 8, row 3 goes.
    const auto oldest = std::find_if(rows_.begin(), rows_.end(), counted);
    remove(oldest->id);
  }
}

std::vector<DownloadRow> DownloadList::finished_rows() const {
  std::vector<DownloadRow> finished;
  for (const auto& r : rows_) {
    if (is_finished(r.state)) finished.push_back(r);
  }
  return finished;
}

bool DownloadList::has_this_session() const {
  return std::any_of(rows_.begin(), rows_.end(), [](const auto& r) { return !r.earlier_session; });
}

// True means that the transfer was asked, not that it succeeded.
bool DownloadList::perform(DownloadId id, DownloadAction action) {
  const DownloadRow* target = find(id);
  if (target == nullptr) return false;
  const auto offered = actions_for(*target);
  if (std::find(offered.begin(), offered.end(), action) == offered.end()) return false;
  // The action may remove the row, and with it this entry: hold the actions meanwhile.
  const std::shared_ptr<DownloadActions> actions = extras_[id].actions;
  if (!actions) return false;
  switch (action) {
    case DownloadAction::kPause:
      actions->pause(id);
      break;
    case DownloadAction::kResume:
      actions->resume(id);
      break;
    case DownloadAction::kCancel:
      actions->cancel(id);
      break;
    case DownloadAction::kRetry:
      actions->retry(id);
      break;
    case DownloadAction::kShow:
      actions->show(id);
      break;
    case DownloadAction::kOpen:
      actions->open(id);
      break;
  }
  return true;
}

// The pointer is not owned, and rows already listed are not replayed to it. One added twice is
// told twice, until remove_observer erases both entries.
void DownloadList::add_observer(DownloadListObserver* observer) { observers_.push_back(observer); }

void DownloadList::remove_observer(DownloadListObserver* observer) {
  std::erase(observers_, observer);
}

}  // namespace tarvo::downloads
