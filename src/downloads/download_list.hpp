// The list of downloads that the downloads panel shows: this session's, and the finished
// ones of earlier sessions that the state file brings back. Whatever carries the bytes
// (the engine today, the program's own transfer later) feeds it; the panel observes it
// and asks for the actions the user picks. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloads/transfer_rate.hpp"

namespace tarvo::downloads {

using DownloadId = std::uint64_t;

enum class DownloadState {
  kDownloading,
  kPaused,
  kRetrying,    // the connection was cut; the transfer tries again by itself
  kCompleted,   // saved; the server declared no digest to check it against
  kVerified,    // saved, and its bytes match the digest the server declared
  kUnverified,  // saved, but its bytes differ from the declared digest: set aside
  kFailed,
};

enum class DownloadAction { kPause, kResume, kCancel, kRetry, kShow, kOpen };

// Whether a finished download's bytes wait for a later try (one that gave up, to be
// carried on from where it stopped).
enum class BytesKept { kNo, kYes };

// Whether the download has ended, one way or another.
bool is_finished(DownloadState state);

struct DownloadRow {
  DownloadId id = 0;  // given by the list; the same for as long as the row is listed
  std::string file_name;
  // The file: where it is written while under way, where it is once finished (the
  // set-aside name of an unverified one); empty when nothing was kept.
  std::string path;
  std::string address;                 // where it came from
  std::optional<std::uint64_t> total;  // none: the server did not say
  std::uint64_t received = 0;
  double speed = 0;  // bytes per second, smoothed; 0 while nothing moves
  DownloadState state = DownloadState::kDownloading;
  std::string failure_reason;  // kFailed: why, a Spanish phrase ("no queda espacio en el disco")
  bool can_pause = false;      // the transfer can pause and resume it
  bool can_retry = false;      // its address can be asked again as it was the first time
  bool earlier_session = false;
  // A finished row whose bytes wait for a later try: dropping it would throw them away.
  BytesKept bytes_kept = BytesKept::kNo;
  bool operator==(const DownloadRow&) const = default;
};

// Seconds until the download completes at its present speed; none when that cannot be
// told (no total, no speed, not under way).
std::optional<double> seconds_left(const DownloadRow& row);

// The actions the panel offers for the row, in the order its buttons show.
std::vector<DownloadAction> actions_for(const DownloadRow& row);

// What the transfer does for the user's picks; implemented by whatever carries the bytes.
class DownloadActions {
 public:
  virtual ~DownloadActions() = default;
  virtual void pause(DownloadId id) = 0;
  virtual void resume(DownloadId id) = 0;
  virtual void cancel(DownloadId id) = 0;  // stops it and deletes what it wrote
  virtual void retry(DownloadId id) = 0;
  virtual void show(DownloadId id) = 0;  // the file, selected in the file manager
  virtual void open(DownloadId id) = 0;  // the file, in the user's program for it
};

class DownloadListObserver {
 public:
  virtual ~DownloadListObserver() = default;
  virtual void on_row_added(const DownloadRow& row) = 0;
  virtual void on_row_changed(const DownloadRow& row) = 0;
  virtual void on_row_removed(DownloadId id) = 0;
};

class DownloadList {
 public:
  using Clock = std::chrono::steady_clock;
  // Finished rows kept at most, this session's and earlier ones together; the oldest
  // finished go first. Rows under way are never dropped, and rows whose bytes wait for a
  // later try are bounded apart, by kKeptWithBytes, so that a stream of finished downloads
  // never throws such bytes away.
  static constexpr std::size_t kKeptFinished = 50;
  static constexpr std::size_t kKeptWithBytes = 50;
  // Progress is told to observers at most this often per row; state changes at once.
  static constexpr std::chrono::milliseconds kProgressInterval{250};

  explicit DownloadList(std::size_t kept_finished = kKeptFinished,
                        std::size_t kept_with_bytes = kKeptWithBytes);
  // The rows' actions go first: one may still be observing the list.
  ~DownloadList();
  DownloadList(const DownloadList&) = delete;
  DownloadList& operator=(const DownloadList&) = delete;

  // A new row (its id is ignored), newest of all; actions act on it. Returns its id.
  DownloadId add(DownloadRow row, std::shared_ptr<DownloadActions> actions);
  // Rows of earlier sessions, oldest first, as finished_rows() gave them: only finished
  // ones are taken, marked earlier_session, each under a new id, then bounded.
  void restore(const std::vector<DownloadRow>& rows, std::shared_ptr<DownloadActions> actions);

  // received bytes of total so far, at now: the speed follows.
  void progress(DownloadId id, std::uint64_t received, std::optional<std::uint64_t> total,
                Clock::time_point now);
  // A new state; failure_reason only with kFailed. A finished download stops moving.
  // kept says whether a finished row's bytes wait for a later try; every new state says it
  // anew. Observers may remove rows (this one too) meanwhile.
  void set_state(DownloadId id, DownloadState state, std::string failure_reason = {},
                 BytesKept kept = BytesKept::kNo);
  void set_path(DownloadId id, std::string path);
  void remove(DownloadId id);

  const DownloadRow* find(DownloadId id) const;
  // Oldest first.
  const std::vector<DownloadRow>& rows() const { return rows_; }
  // The finished rows to remember for the next session, oldest first.
  std::vector<DownloadRow> finished_rows() const;
  bool has_this_session() const;

  // Asks the row's transfer to act; false (and nothing done) when the action does not
  // apply to the row as it is now.
  bool perform(DownloadId id, DownloadAction action);

  // The observer must stay until removed.
  void add_observer(DownloadListObserver* observer);
  void remove_observer(DownloadListObserver* observer);

 private:
  struct Extra {
    std::shared_ptr<DownloadActions> actions;
    TransferRate rate;
    std::optional<Clock::time_point> last_told;
  };
  DownloadRow* row(DownloadId id);
  void changed(const DownloadRow& row);
  void keep_bound();
  void drop_oldest_beyond(std::size_t bound, BytesKept kept);

  std::size_t kept_finished_;
  std::size_t kept_with_bytes_;
  DownloadId next_id_ = 1;
  std::vector<DownloadRow> rows_;
  std::map<DownloadId, Extra> extras_;
  std::vector<DownloadListObserver*> observers_;
};

}  // namespace tarvo::downloads
