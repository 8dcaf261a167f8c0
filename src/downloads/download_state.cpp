/*
 * Turns the kept downloads into JSON text and back. Reading goes from the whole to the parts: the
 * text's size and nesting are bounded before it is parsed, then each list entry is checked by
 * itself, so that a bad entry is dropped without costing its neighbours. Both directions spell the
 * same keys and outcome names, so a change to one side needs the same change on the other. Nothing
 * here touches the disk or keeps state between calls: the caller supplies the text and the folder
 * that paths are held to.
 */
#include "downloads/download_state.hpp"

#include <nlohmann/json.hpp>

#include "shell/file_name.hpp"
#include "shell/json_bounds.hpp"
#include "url/unicode.hpp"
#include "url/url.hpp"

namespace tarvo::downloads {

namespace {

using json = nlohmann::json;

// The file is flat but for its two lists, their objects, and a digest in each.
constexpr int kMaxNesting = 4;

// The pointer leads into object and lasts only as long as it does. A missing key, another type, a
// text over kMaxTextBytes and broken UTF-8 all give null, so an overlong required field drops its
// entry while an overlong optional one reads as absent.
const std::string* text(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  const auto* value = it->get_ptr<const std::string*>();
  return value->size() <= kMaxTextBytes && url::is_valid_utf8(*value) ? value : nullptr;
}

// The parser stores a literal as unsigned only when it is a non-negative integer that fits 64
// bits: 12 is taken, while -1, 1.0 and "12" give nothing.
std::optional<std::uint64_t> count(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// Takes negative integers too, which count() refuses: times may lie before the epoch.
std::optional<std::int64_t> whole(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// Two lower-case digits a byte, high half first: 0xaf gives 10 and 15, hence "af". from_hex()
// reads back exactly this form.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// Capitals are refused along with any other character, since hex() writes none. "1f" gives 1 * 16
// + 15 = 31. An empty text gives an empty vector, not a failure: the caller has to check the
// length.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// Any flaw gives no digest, and pending_from() stores that as it is: the download stays, without a
// declared digest.
std::optional<shell::Digest> digest_from(const json& object) {
  const auto it = object.find("digest");
  if (it == object.end() || !it->is_object()) return std::nullopt;
  const std::string* algorithm = text(*it, "algorithm");
  const std::string* value = text(*it, "value");
  if (algorithm == nullptr || value == nullptr) return std::nullopt;
  shell::Digest digest;
  std::size_t size = 0;
  if (*algorithm == "sha-256") {
    digest.algorithm = shell::DigestAlgorithm::kSha256;
    size = 32;
  } else if (*algorithm == "sha-512") {
    digest.algorithm = shell::DigestAlgorithm::kSha512;
    size = 64;
  } else {
    return std::nullopt;
  }
  auto bytes = from_hex(*value);
  // The length must be that of the algorithm: 64 hex digits make the 32 bytes of SHA-256, 128 make
  // the 64 of SHA-512.
  if (!bytes || bytes->size() != size) return std::nullopt;
  digest.value = std::move(*bytes);
  return digest;
}

// A file the program would have saved: an ordinary name directly inside the folder.
bool inside_folder(const std::string& path, std::string_view folder) {
  // With an empty or relative folder no path at all qualifies, so every pending entry is dropped
  // and every recent one loses its path.
  if (folder.empty() || folder.front() != '/') return false;
  const std::string prefix = shell::join_path(folder, "");
  if (!path.starts_with(prefix)) return false;
  const std::string_view name = std::string_view(path).substr(prefix.size());
  // A slash left in the name would mean a subfolder, and ".." the folder above. The last test
  // refuses any name that safe_file_name() would have changed.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         shell::safe_file_name(name, "") == name;
}

// An address, a path and a byte count are required; without one of them the entry is dropped. The
// other fields fall back to their defaults when unreadable, except a total that contradicts the
// byte count.
std::optional<PendingDownload> pending_from(const json& object, std::string_view folder) {
  if (!object.is_object()) return std::nullopt;
  const std::string* address = text(object, "url");
  const std::string* path = text(object, "path");
  const auto bytes = count(object, "bytes");
  if (address == nullptr || path == nullptr || !bytes) return std::nullopt;
  const auto parsed = url::parse(*address);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
  if (!inside_folder(*path, folder)) return std::nullopt;
  PendingDownload pending;
  // Kept as written in the file, not in the parsed form that recent_from() stores.
  pending.url = *address;
  pending.final_path = *path;
  pending.bytes = *bytes;
  if (const std::string* referrer = text(object, "referrer")) pending.referrer = *referrer;
  pending.total = count(object, "total");
  // More bytes on disk than the file has cannot belong to it. Equal counts pass: all the bytes had
  // arrived but the download had not been closed yet.
  if (pending.total && *pending.total < pending.bytes) return std::nullopt;
  // A weak tag such as W/"a" comes back empty from strong_etag(), as it does not promise identical
  // bytes.
  if (const std::string* etag = text(object, "etag")) pending.validator.etag = strong_etag(*etag);
  if (const std::string* modified = text(object, "last_modified")) {
    pending.validator.last_modified = *modified;
  }
  const auto reserved = object.find("reserved");
  // Numbers that are missing or of the wrong type become 0, as in a Reservation never filled in.
  if (reserved != object.end() && reserved->is_object()) {
    pending.reservation = {
        count(*reserved, "device").value_or(0), count(*reserved, "inode").value_or(0),
        whole(*reserved, "seconds").value_or(0), whole(*reserved, "nanoseconds").value_or(0)};
  }
  pending.digest = digest_from(object);
  // Only a plain true counts: a missing key, 1 or "true" all read as false.
  const auto flag = [&](const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
  };
  pending.paused = flag("paused");
  // No separate flag is stored: a time above zero is what marks a download as given up, and a
  // reason without one is ignored.
  if (const auto since = whole(object, "given_up_at"); since && *since > 0) {
    pending.given_up = true;
    pending.given_up_at = *since;
    if (const std::string* reason = text(object, "reason")) pending.reason = *reason;
  }
  // Unless plainly asked for, a download is taken as the page's own: never revealed.
  const auto asked = object.find("unasked");
  pending.unasked = asked == object.end() || !asked->is_boolean() || asked->get<bool>();
  return pending;
}

// Read in both directions, by by_name() and name_of(). The names are part of the file's format:
// renaming one makes recent_from() drop the entries already written under the old name.
constexpr std::pair<Outcome, const char*> kOutcomes[] = {{Outcome::kCompleted, "completed"},
                                                         {Outcome::kVerified, "verified"},
                                                         {Outcome::kUnverified, "unverified"},
                                                         {Outcome::kFailed, "failed"}};

// Accepts null so that the result of text() can be passed straight in; an absent name and an
// unknown one both give nothing.
template <typename T, std::size_t N>
std::optional<T> by_name(const std::pair<T, const char*> (&table)[N], const std::string* name) {
  if (name == nullptr) return std::nullopt;
  for (const auto& [value, text_of] : table) {
    if (*name == text_of) return value;
  }
  return std::nullopt;
}

// A value without a row is written under the first row's name, so a new Outcome needs its own row
// or it reads back as completed.
template <typename T, std::size_t N>
const char* name_of(const std::pair<T, const char*> (&table)[N], T value) {
  for (const auto& [known, text_of] : table) {
    if (known == value) return text_of;
  }
  return table[0].second;
}

// Only a name and a known outcome are required. An unacceptable path or address is left empty and
// the entry still stands in the list.
std::optional<RecentDownload> recent_from(const json& object, std::string_view folder) {
  if (!object.is_object()) return std::nullopt;
  const std::string* name = text(object, "name");
  const auto outcome = by_name(kOutcomes, text(object, "outcome"));
  if (name == nullptr || name->empty() || !outcome) return std::nullopt;
  const std::string* reason = text(object, "reason");
  RecentDownload recent;
  recent.name = *name;
  recent.size = count(object, "size").value_or(0);
  recent.outcome = *outcome;
  // A reason stored beside any other outcome is dropped, so that only failures carry one.
  if (reason != nullptr && *outcome == Outcome::kFailed) recent.reason = *reason;
  // A path elsewhere is not one the list may open or show.
  if (const std::string* path = text(object, "path"); path && inside_folder(*path, folder)) {
    recent.path = *path;
  }
  // Only a web address is asked for again, and only for a download that did not end well.
  if (const std::string* address = text(object, "url");
      address != nullptr && (*outcome == Outcome::kFailed || *outcome == Outcome::kUnverified)) {
    const auto parsed = url::parse(*address);
    if (parsed && (parsed->scheme() == "http" || parsed->scheme() == "https")) {
      recent.url = parsed->href();
    }
  }
  return recent;
}

}  // namespace

std::string partial_path_of(std::string_view final_path) {
  return std::string(final_path) + std::string(shell::kResumablePartSuffix);
}

KeptDownloads parse_download_state(std::string_view text_of_file,
                                   std::string_view downloads_folder) {
  KeptDownloads state;
  // The size is tested first, so the nesting scan never runs over more than kMaxStateBytes; both
  // come before the parser builds anything. The deepest level used is the fourth: root, list,
  // entry, then its digest or reserved object.
  if (text_of_file.size() > kMaxStateBytes || shell::json_nesting(text_of_file) > kMaxNesting) {
    return state;
  }
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so ends in the empty state.
  const json value = json::parse(text_of_file, nullptr, false);
  if (!value.is_object()) return state;
  const auto pending = value.find("pending");
  if (pending != value.end() && pending->is_array()) {
    for (const json& entry : *pending) {
      // Counts the entries kept, not those read: dropped ones and duplicates use up no room, and
      // the earliest kMaxPending good ones stay.
      if (state.pending.size() == kMaxPending) break;
      auto download = pending_from(entry, downloads_folder);
      if (!download) continue;
      // Two entries for one file would write it twice: the first stands.
      const bool known = std::ranges::any_of(state.pending, [&](const PendingDownload& other) {
        return other.final_path == download->final_path;
      });
      if (!known) state.pending.push_back(std::move(*download));
    }
  }
  const auto recent = value.find("recent");
  if (recent != value.end() && recent->is_array()) {
    for (const json& entry : *recent) {
      if (auto download = recent_from(entry, downloads_folder)) {
        state.recent.push_back(std::move(*download));
      }
    }
    // The latest come last, so the excess goes from the front: of 53 entries the first 3 are
    // erased.
    if (state.recent.size() > kMaxRecent) {
      state.recent.erase(state.recent.begin(), state.recent.end() - kMaxRecent);
    }
  }
  return state;
}

// Optional fields are left out when empty or unset, and the reader then restores the same default.
std::string serialise_download_state(const KeptDownloads& state) {
  json pending = json::array();
  for (const PendingDownload& download : state.pending) {
    // A braced list whose items are all pairs starting with a string becomes a JSON object, not an
    // array; the same holds for the nested reserved.
    json entry = {{"url", download.url},
                  {"path", download.final_path},
                  {"bytes", download.bytes},
                  {"reserved",
                   {{"device", download.reservation.device},
                    {"inode", download.reservation.inode},
                    {"seconds", download.reservation.changed_seconds},
                    {"nanoseconds", download.reservation.changed_nanoseconds}}},
                  {"paused", download.paused},
                  {"unasked", download.unasked}};
    if (!download.referrer.empty()) entry["referrer"] = download.referrer;
    if (download.given_up) {
      entry["given_up_at"] = download.given_up_at;
      entry["reason"] = download.reason;
    }
    // Left out when unknown: a 0 in its place would be read as a real length, and the entry
    // dropped once it had any bytes.
    if (download.total) entry["total"] = *download.total;
    if (!download.validator.etag.empty()) entry["etag"] = download.validator.etag;
    if (!download.validator.last_modified.empty()) {
      entry["last_modified"] = download.validator.last_modified;
    }
    if (download.digest) {
      // Every algorithm but SHA-256 is written as "sha-512", so a third one needs its name here
      // and in digest_from().
      entry["digest"] = {
          {"algorithm",
           download.digest->algorithm == shell::DigestAlgorithm::kSha256 ? "sha-256" : "sha-512"},
          {"value", hex(download.digest->value)}};
    }
    pending.push_back(std::move(entry));
  }
  json recent = json::array();
  // The comparison guards the unsigned subtraction, which would wrap with fewer than kMaxRecent
  // entries. With 53, skip is 3 and the last 50 are written.
  const std::size_t skip = state.recent.size() > kMaxRecent ? state.recent.size() - kMaxRecent : 0;
  for (std::size_t i = skip; i < state.recent.size(); ++i) {
    const RecentDownload& download = state.recent[i];
    // An empty path is written too; inside_folder() refuses it on reading, so it comes back empty.
    json entry = {{"name", download.name},
                  {"path", download.path},
                  {"size", download.size},
                  {"outcome", name_of(kOutcomes, download.outcome)},
                  {"reason", download.reason}};
    if (!download.url.empty()) entry["url"] = download.url;
    recent.push_back(std::move(entry));
  }
  // Replacement characters stand in for bytes that are not UTF-8, rather than a throw.
  return json{{"version", 1}, {"pending", pending}, {"recent", recent}}.dump(
      1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tarvo::downloads
