// What the program keeps of its downloads between runs, per user, in its state folder:
// the downloads under way, to carry them on at the next launch, and the recent ones that
// ended, for the downloads list. The file is read as untrusted input: whatever is
// malformed, out of bounds, or names a file the program would not have made is dropped,
// and a file that is not a JSON object at all gives an empty state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/digest.hpp"
#include "downloads/resume.hpp"
#include "shell/file_name.hpp"

namespace tarvo::downloads {

// The file's name in the state folder, and bounds well above any real use.
inline constexpr std::string_view kStateFileName = "downloads.json";
inline constexpr std::size_t kMaxStateBytes = 1024 * 1024;
inline constexpr std::size_t kMaxPending = 100;
inline constexpr std::size_t kMaxRecent = 50;
inline constexpr std::size_t kMaxTextBytes = 8 * 1024;
// How long the bytes of a download that gave up are kept for the user to carry on from.
inline constexpr std::int64_t kKeepGivenUpSeconds = 7 * 24 * 60 * 60;

// Where a download's bytes are gathered until the file is whole: beside the file's own
// name, which holds an empty file meanwhile, so that nothing partial stands under it.
std::string partial_path_of(std::string_view final_path);

// The empty file that holds a download's name (downloads/reserved_file.hpp), as numbers.
struct Reservation {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
  bool operator==(const Reservation&) const = default;
};

struct PendingDownload {
  std::string url;          // http or https, as first asked for (redirects are followed again)
  std::string referrer;     // empty: none
  std::string final_path;   // directly inside the Downloads folder
  Reservation reservation;  // of final_path
  std::uint64_t bytes = 0;  // on disk in the partial file, written through to the disk
  std::optional<std::uint64_t> total;
  Validator validator;                  // of the bytes on disk; empty: they cannot be carried on
  std::optional<shell::Digest> digest;  // the whole file's, as the server declared it
  bool paused = false;                  // by the user: not carried on by itself
  bool unasked = false;  // the page started it on its own: never shown in the file manager
  // Its tries came to nothing: the bytes are kept and it waits for the user to ask again
  // (never carried on by itself), told as failed for reason, since given_up_at (seconds
  // since the epoch).
  bool given_up = false;
  std::string reason;
  std::int64_t given_up_at = 0;
  bool operator==(const PendingDownload&) const = default;
};

// How a recent download ended, as the list shows it.
enum class Outcome { kCompleted, kVerified, kUnverified, kFailed };

struct RecentDownload {
  std::string name;
  std::string path;  // the saved file; empty: none was kept
  std::uint64_t size = 0;
  Outcome outcome = Outcome::kCompleted;
  std::string reason;  // kFailed: why, as the list said it
  // Where it came from, when it can be asked for again as it was the first time (a GET
  // of an http or https address); empty: it cannot.
  std::string url;
  bool operator==(const RecentDownload&) const = default;
};

struct KeptDownloads {
  std::vector<PendingDownload> pending;
  std::vector<RecentDownload> recent;  // the latest last, at most kMaxRecent
  bool operator==(const KeptDownloads&) const = default;
};

// The state the file's text holds, keeping only pending downloads whose files lie directly
// inside downloads_folder (an absolute path) under ordinary names.
KeptDownloads parse_download_state(std::string_view text, std::string_view downloads_folder);

// The file's text: JSON, whatever the user's locale.
std::string serialise_download_state(const KeptDownloads& state);

}  // namespace tarvo::downloads
