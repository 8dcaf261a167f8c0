// Whether a download cut short carries on from the bytes already on disk, starts over, or
// gives up: pure decisions over what was asked and what the server answered, so that a
// file is never stitched from two versions of it. Header values come from the network:
// anything malformed counts as absent.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "downloads/content_range.hpp"
#include "downloads/download_event.hpp"

namespace tarvo::downloads {

// What tells one version of a file from another: a strong ETag (a weak one cannot vouch
// for bytes) or, failing that, Last-Modified. Sent back as If-Range.
struct Validator {
  std::string etag;           // with its quotes, as the server sent it; empty: none
  std::string last_modified;  // an HTTP date as sent; empty: none
  bool empty() const { return etag.empty() && last_modified.empty(); }
  // The If-Range value: the ETag when there is one.
  std::string if_range() const { return etag.empty() ? last_modified : etag; }
  bool operator==(const Validator&) const = default;
};

// The ETag if it is a strong one ("abc"), else empty (W/"abc", unquoted, lists).
std::string strong_etag(std::string_view field);

// "bytes */complete", the answer to a range past the end; none when malformed.
std::optional<std::uint64_t> unsatisfied_range_length(std::string_view field);

// One request of a download: from offset (0: the whole file, without Range) with the
// validator of the bytes already on disk, of a file known to be total bytes long.
struct Asked {
  std::uint64_t offset = 0;
  Validator validator;
  std::optional<std::uint64_t> total;
};

// The fields of the answer that bear on it, absent when not sent.
struct Answer {
  int status = 200;
  std::optional<std::string> content_range;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  std::optional<std::string> accept_ranges;
  std::optional<std::string> content_encoding;
  std::optional<std::uint64_t> content_length;
};

enum class Verdict {
  kAppend,     // the body continues the bytes on disk from offset
  kStartOver,  // the body is the whole file: what is on disk goes, written again from 0
  kAskWhole,   // the body is of no use (another version, a range that does not fit): ask
               // again for the whole file, and what is on disk goes
  kComplete,   // nothing was left to fetch: the bytes on disk are the whole file
  kRetry,      // a passing failure of the server: try again later
  kFail,       // the server refuses the file: no retry will mend it
};

struct Judgement {
  Verdict verdict = Verdict::kFail;
  shell::DownloadFailure failure = shell::DownloadFailure::kNone;  // for kFail and kRetry
  // The bytes the body starts at, and the file's whole length when the answer says it.
  std::uint64_t start = 0;
  std::optional<std::uint64_t> total;
  // The validator of the file the body belongs to; empty: the server gives none.
  Validator validator;
  // A later cut can carry on from the bytes on disk: the server names the version and
  // does not refuse ranges, and sends the bytes as they are (no content coding).
  bool resumable = false;
  bool operator==(const Judgement&) const = default;
};

// What to do with the answer to asked. Redirects are followed before this is asked, and
// an answer asking for authentication fails (the engine, which can ask the user, keeps
// such downloads).
Judgement judge_answer(const Asked& asked, const Answer& answer);

// When to try again after a cut, and when to stop: pauses that grow (1, 2, 4 ... seconds,
// at most a minute), and giving up after kMaxFruitlessAttempts tries in a row that
// brought no byte further than the download had been before (about seven minutes of a
// server that does not deliver: longer than a server's restart or a change of networks). A try that
// got no answer while the system reports no network does not count (a download waits for the
// network as long as the program runs), nor does the first one made early because the network
// came back since the last timed try;
// a try the server answered always counts, whatever the system says (the system reports no
// network whenever there is no default route, as on a studio LAN without internet). The pause
// grows with every try, counted or not.
class RetryBudget {
 public:
  struct Attempt {
    bool answered = false;          // the server answered, with any status
    bool network_available = true;  // the system reported a network when the try ended
    bool early = false;             // made before its pause was over: the network came back
  };

  static constexpr int kMaxFruitlessAttempts = 12;
  static constexpr std::chrono::seconds kLongestPause{60};

  // A download that has reached bytes of its file already (those on disk).
  explicit RetryBudget(std::uint64_t reached = 0) : furthest_(reached) {}

  // An attempt ended having reached reached bytes of the file (its furthest point).
  // True when the download should try again; false: give up.
  bool attempt_ended(std::uint64_t reached, Attempt attempt);
  // Whether the network coming back may start a try now, since_last_try after it last
  // started one: at most one such try per pause unit, however often the network changes.
  static bool may_try_early(std::chrono::steady_clock::duration since_last_try,
                            std::chrono::milliseconds unit = std::chrono::seconds(1)) {
    return since_last_try >= unit;
  }
  // The pause before the next try, in units of unit (one second, in use).
  std::chrono::milliseconds pause(std::chrono::milliseconds unit = std::chrono::seconds(1)) const;
  // The user asked again: the count starts over.
  void reset() { fruitless_ = 0, tries_ = 0, early_try_free_ = true; }
  int fruitless() const { return fruitless_; }

 private:
  std::uint64_t furthest_ = 0;
  int fruitless_ = 0;           // the tries that count towards giving up
  int tries_ = 0;               // all tries since the last progress: the pause grows with them
  bool early_try_free_ = true;  // the network coming back may start one try that does not count
};

// Whether an interruption of the transfer itself (not an answer) is worth another try.
enum class Interruption {
  kNetwork,   // the connection was refused, lost, or stayed silent too long
  kTls,       // the certificate is not one the system trusts: never mended by retrying
  kDiskFull,  // the partial file could not grow
  kWrite,     // the partial file could not be written
};
bool worth_retrying(Interruption interruption);
shell::DownloadFailure failure_of(Interruption interruption);

// What the connection layer said when an exchange with the server failed.
struct ConnectionError {
  bool certificate_refused = false;  // the TLS layer refused the peer's certificate
  bool certificate_flagged = false;  // the peer's certificate failed the system's checks
};
// Only a certificate the system does not trust is kTls; any other failure, a TLS handshake
// cut short by a restarting server included, is an interruption worth another try.
Interruption interruption_of(const ConnectionError& error);

}  // namespace tarvo::downloads
