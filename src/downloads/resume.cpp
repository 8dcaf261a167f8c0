#include "downloads/resume.hpp"

#include <algorithm>
#include <charconv>

namespace tarvo::downloads {

namespace {

using shell::DownloadFailure;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A decimal number made of digits only, as ranges are written.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;  // from_chars catches overflow
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool lower_equals(std::string_view text, std::string_view lower) {
  return std::ranges::equal(text, lower, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// "bytes" and the rest, the unit in any case.
std::optional<std::string_view> after_bytes_unit(std::string_view field) {
  field = trimmed(field);
  if (field.size() < 6 || !lower_equals(field.substr(0, 5), "bytes") || field[5] != ' ') {
    return std::nullopt;
  }
  return trimmed(field.substr(6));
}

Validator validator_of(const Answer& answer) {
  Validator validator;
  if (answer.etag) validator.etag = strong_etag(*answer.etag);
  // Last-Modified stands in only where no ETag names the version at all.
  if (validator.etag.empty() && !answer.etag && answer.last_modified) {
    validator.last_modified = std::string(trimmed(*answer.last_modified));
  }
  return validator;
}

bool coded(const Answer& answer) {
  return answer.content_encoding && !trimmed(*answer.content_encoding).empty() &&
         !lower_equals(trimmed(*answer.content_encoding), "identity");
}

bool ranges_refused(const Answer& answer) {
  return answer.accept_ranges && lower_equals(trimmed(*answer.accept_ranges), "none");
}

// Whether the answer names another version of the file than the bytes on disk. An answer
// that names none is the server's word (If-Range) that the version is the same.
bool other_version(const Validator& ours, const Answer& answer) {
  if (answer.etag) return ours.etag.empty() || strong_etag(*answer.etag) != ours.etag;
  if (!ours.etag.empty()) return false;
  return answer.last_modified && trimmed(*answer.last_modified) != ours.last_modified;
}

bool passing(int status) {
  return status == 408 || status == 429 ||
         (status >= 500 && status <= 599 && status != 501 && status != 505);
}

Judgement failed(DownloadFailure failure) {
  Judgement judgement;
  judgement.failure = failure;
  return judgement;
}

}  // namespace

std::string strong_etag(std::string_view field) {
  field = trimmed(field);
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return "";
  // One quoted tag, of the characters an entity tag may hold.
  for (const char c : field.substr(1, field.size() - 2)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte < 0x21 || byte == 0x7f) return "";
  }
  return std::string(field);
}

std::optional<std::uint64_t> unsatisfied_range_length(std::string_view field) {
  const auto rest = after_bytes_unit(field);
  if (!rest || !rest->starts_with("*/")) return std::nullopt;
  return number(rest->substr(2));
}

Judgement judge_answer(const Asked& asked, const Answer& answer) {
  const int status = answer.status;
  if (status == 401 || status == 407) return failed(DownloadFailure::kServer);
  if (passing(status)) {
    Judgement judgement;
    judgement.verdict = Verdict::kRetry;
    judgement.failure = DownloadFailure::kServer;
    return judgement;
  }

  Judgement judgement;
  judgement.validator = validator_of(answer);
  judgement.resumable = !judgement.validator.empty() && !ranges_refused(answer) && !coded(answer);

  if (status == 416 && asked.offset > 0) {
    // Asked from the end: the file on disk may be whole already, if it is the same file.
    const auto length =
        answer.content_range ? unsatisfied_range_length(*answer.content_range) : std::nullopt;
    if (length && *length == asked.offset && (!asked.total || *asked.total == *length) &&
        !other_version(asked.validator, answer)) {
      return {
          Verdict::kComplete, DownloadFailure::kNone, asked.offset, length, asked.validator, true};
    }
    judgement.verdict = Verdict::kAskWhole;
    return judgement;
  }
  if (status == 200) {
    // A whole answer whose Content-Range plainly leaves part of the file out is broken.
    if (!shell::answers_whole_file(status, answer.content_range)) {
      return failed(DownloadFailure::kServer);
    }
    judgement.verdict = Verdict::kStartOver;
    if (!coded(answer)) judgement.total = answer.content_length;
    return judgement;
  }
  if (status != 206) return failed(DownloadFailure::kServer);

  const auto range =
      answer.content_range ? shell::parse_content_range(*answer.content_range) : std::nullopt;
  const bool to_the_end = range && range->complete && range->last + 1 == *range->complete;
  const bool length_fits =
      range && (!answer.content_length || *answer.content_length == range->last - range->first + 1);
  // A request for the whole file answered with part of it is a broken answer.
  if (asked.offset == 0) return failed(DownloadFailure::kServer);
  const bool fits = range && range->first == asked.offset && to_the_end && length_fits &&
                    (!asked.total || *asked.total == *range->complete);
  if (!fits || other_version(asked.validator, answer) || coded(answer)) {
    judgement.verdict = Verdict::kAskWhole;
    return judgement;
  }
  judgement.verdict = Verdict::kAppend;
  judgement.start = asked.offset;
  judgement.total = range->complete;
  if (judgement.validator.empty()) judgement.validator = asked.validator;
  judgement.resumable = !ranges_refused(answer);
  return judgement;
}

bool RetryBudget::attempt_ended(std::uint64_t reached, Attempt attempt) {
  if (reached > furthest_) {
    furthest_ = reached;
    fruitless_ = 0;
    tries_ = 0;
    return true;
  }
  ++tries_;
  // An answer proves a network, whatever the system reports. A try made early because the
  // network came back is free once between timed tries: a network that keeps changing (a
  // VPN reconnecting) cannot keep a download trying for ever.
  bool counts = attempt.answered || attempt.network_available;
  if (!attempt.answered && attempt.network_available && attempt.early && early_try_free_) {
    counts = false;
    early_try_free_ = false;
  }
  if (!attempt.early) early_try_free_ = true;
  if (!counts) return true;
  ++fruitless_;
  return fruitless_ < kMaxFruitlessAttempts;
}

std::chrono::milliseconds RetryBudget::pause(std::chrono::milliseconds unit) const {
  const auto longest = unit * kLongestPause.count();
  const int doublings = std::min(tries_, 16);
  return std::min(unit * (std::int64_t{1} << doublings), longest);
}

bool worth_retrying(Interruption interruption) { return interruption == Interruption::kNetwork; }

shell::DownloadFailure failure_of(Interruption interruption) {
  switch (interruption) {
    case Interruption::kNetwork:
      return DownloadFailure::kConnection;
    case Interruption::kTls:
      return DownloadFailure::kCertificate;
    case Interruption::kDiskFull:
      return DownloadFailure::kDiskFull;
    case Interruption::kWrite:
      break;
  }
  return DownloadFailure::kWrite;
}

Interruption interruption_of(const ConnectionError& error) {
  return error.certificate_refused || error.certificate_flagged ? Interruption::kTls
                                                                : Interruption::kNetwork;
}

}  // namespace tarvo::downloads
