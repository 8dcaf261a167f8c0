/*
 * Turns response headers into at most one digest to check a saved file against. declared_digest()
 * turns away coded responses, then tries the fields in order of preference, moving on when one
 * yields nothing usable. structured_digests() runs a DictionaryReader, which walks the text once
 * from left to right and gives up on the field at the first syntax error, while legacy_digests()
 * splits at commas and skips bad members one by one. Both decode values with decode_base64() and
 * keep those of the algorithm's length; strongest() then picks one.
 */
#include "downloads/digest.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "url/unicode.hpp"

namespace tarvo::shell {

namespace {

constexpr std::size_t size_of(DigestAlgorithm algorithm) {
  return algorithm == DigestAlgorithm::kSha256 ? 32 : 64;
}

// Folding the case matters for the older Digest field only: read_key() accepts no capitals, so
// dictionary keys arrive in lowercase.
std::optional<DigestAlgorithm> algorithm_named(std::string_view name) {
  std::string lower(name);
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char may hold.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "sha-256") return DigestAlgorithm::kSha256;
  if (lower == "sha-512") return DigestAlgorithm::kSha512;
  return std::nullopt;
}

bool is_lcalpha(char c) { return c >= 'a' && c <= 'z'; }
bool is_alpha(char c) { return is_lcalpha(c) || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_base64(char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '/'; }
bool is_tchar(char c) {
  return is_alpha(c) || is_digit(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A structured-field dictionary (RFC 9651, which adds dates and display strings to RFC 8941),
// read as far as this program needs it: each member's key and, when the member is a byte
// sequence, its bytes. Every other kind of value is checked for its syntax and dropped. Any
// syntax error makes the whole field unreadable.
class DictionaryReader {
 public:
  // Keeps a view, not a copy: the header text must outlive the reader.
  explicit DictionaryReader(std::string_view text) : text_(text) {}

  // key -> bytes, or no bytes when the member is not a byte sequence.
  std::optional<std::map<std::string, std::optional<std::vector<std::uint8_t>>>> read() {
    std::map<std::string, std::optional<std::vector<std::uint8_t>>> members;
    skip(' ');
    // An empty or all-space field is a valid dictionary without members, unlike the nullopt of a
    // syntax error.
    if (at_end()) return members;
    for (;;) {
      auto key = read_key();
      if (!key) return std::nullopt;
      // Stays empty for a bare key and for an inner list, which are valid members but carry no
      // digest.
      std::optional<std::vector<std::uint8_t>> bytes;
      if (take('=')) {
        if (peek() == '(') {
          if (!read_inner_list()) return std::nullopt;
        } else {
          auto item = read_bare_item();
          if (!item) return std::nullopt;
          bytes = std::move(*item);
        }
      }
      if (!read_parameters()) return std::nullopt;
      members[*key] = std::move(bytes);  // a repeated key keeps its last value
      skip_ows();
      if (at_end()) return members;
      if (!take(',')) return std::nullopt;
      skip_ows();
      if (at_end()) return std::nullopt;  // a trailing comma
    }
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // The NUL given at the end matches nothing the grammar looks for, so callers can test the next
  // character without checking bounds.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
  }
  void skip(char c) {
    while (!at_end() && text_[pos_] == c) ++pos_;
  }
  // Tabs are accepted only around the commas between members; elsewhere the reader skips spaces
  // alone.
  void skip_ows() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  std::optional<std::string> read_key() {
    if (!(is_lcalpha(peek()) || peek() == '*')) return std::nullopt;
    const std::size_t start = pos_;
    while (!at_end()) {
      const char c = text_[pos_];
      if (!(is_lcalpha(c) || is_digit(c) || c == '_' || c == '-' || c == '.' || c == '*')) break;
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  // Parameters are dropped but must still be consumed, or read() would meet a ";" where it wants a
  // comma or the end.
  bool read_parameters() {
    while (take(';')) {
      skip(' ');
      if (!read_key()) return false;
      if (take('=') && !read_bare_item()) return false;
    }
    return true;
  }

  bool read_inner_list() {
    take('(');
    for (;;) {
      skip(' ');
      if (take(')')) return read_parameters();
      if (!read_bare_item() || !read_parameters()) return false;
      // Items must be set apart: "(1 2)" passes, but in "(1?0)" the "?" right after the 1 fails.
      // An unclosed list fails too, as read_bare_item() accepts nothing at the end of the text.
      if (peek() != ' ' && peek() != ')') return false;
    }
  }

  // The bytes of a byte sequence; an empty optional inside for any other valid item.
  std::optional<std::optional<std::vector<std::uint8_t>>> read_bare_item() {
    const char c = peek();
    if (c == ':') return read_byte_sequence();
    // The first character alone decides the kind of item; one that begins no kind, or the end of
    // the text, leaves this false.
    bool valid = false;
    if (c == '-' || is_digit(c)) {
      valid = read_number();
    } else if (c == '@') {
      valid = read_date();
    } else if (c == '"') {
      valid = read_string();
    } else if (c == '%') {
      valid = read_display_string();
    } else if (c == '*' || is_alpha(c)) {
      while (!at_end() && (is_tchar(text_[pos_]) || text_[pos_] == ':' || text_[pos_] == '/')) {
        ++pos_;
      }
      valid = true;
    } else if (c == '?') {
      ++pos_;
      valid = take('0') || take('1');
    }
    if (!valid) return std::nullopt;
    return std::optional<std::vector<std::uint8_t>>();
  }

  std::optional<std::optional<std::vector<std::uint8_t>>> read_byte_sequence() {
    take(':');
    // Base64 has no colon in its alphabet, so the next one must close the sequence.
    const std::size_t end = text_.find(':', pos_);
    if (end == std::string_view::npos) return std::nullopt;
    auto bytes = decode_base64(text_.substr(pos_, end - pos_));
    if (!bytes) return std::nullopt;
    pos_ = end + 1;
    return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
  }

  bool read_number() {
    take('-');
    std::size_t digits = 0;
    // Digits seen before the point; zero means no point yet, which is unambiguous because a point
    // with no digit before it is refused. "12.345" ends with dot 2 and digits 5, so three
    // decimals, and passes; "12." has none and fails.
    std::size_t dot = 0;
    while (!at_end() && (is_digit(text_[pos_]) || (text_[pos_] == '.' && dot == 0))) {
      if (text_[pos_] == '.') {
        if (digits == 0 || digits > 12) return false;
        dot = digits;
      } else {
        ++digits;
      }
      ++pos_;
    }
    if (digits == 0) return false;
    if (dot == 0) return digits <= 15;
    return digits > dot && digits - dot <= 3;
  }

  // A date is "@" and an integer: seconds since 1970.
  bool read_date() {
    take('@');
    const std::size_t start = pos_;
    // read_number() takes decimals as well, so the text it consumed is searched for a point:
    // "@1.5" fails.
    return read_number() && text_.substr(start, pos_ - start).find('.') == std::string_view::npos;
  }

  // %"..." with every byte outside printable ASCII, and "%" and '"' themselves, as %xx in
  // lowercase hex; what it stands for must be UTF-8.
  bool read_display_string() {
    take('%');
    if (!take('"')) return false;
    std::string decoded;
    const auto hex = [](char h) -> int {
      if (is_digit(h)) return h - '0';
      if (h >= 'a' && h <= 'f') return h - 'a' + 10;
      return -1;
    };
    while (!at_end()) {
      const char c = text_[pos_++];
      // UTF-8 can be checked only once the string is complete, since one character may span
      // several escapes: "%c3%a9" is a single letter.
      if (c == '"') return url::is_valid_utf8(decoded);
      if (c < 0x20 || c > 0x7e) return false;
      if (c != '%') {
        decoded.push_back(c);
        continue;
      }
      // pos_ is never past the end here, so the subtraction cannot wrap, and both hex digits are
      // known to exist before they are read.
      if (text_.size() - pos_ < 2) return false;
      const int high = hex(text_[pos_]), low = hex(text_[pos_ + 1]);
      if (high < 0 || low < 0) return false;
      decoded.push_back(static_cast<char>(high * 16 + low));
      pos_ += 2;
    }
    return false;
  }

  bool read_string() {
    take('"');
    while (!at_end()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        // Only a quote or a backslash may be escaped. Stepping over it here keeps an escaped quote
        // from ending the string.
        if (at_end() || (text_[pos_] != '"' && text_[pos_] != '\\')) return false;
        ++pos_;
      } else if (c < 0x20 || c > 0x7e) {
        return false;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<Digest> strongest(const std::vector<Digest>& digests) {
  // The outer loop goes over algorithms, so SHA-512 wins wherever it stands in the list.
  for (const auto wanted : {DigestAlgorithm::kSha512, DigestAlgorithm::kSha256}) {
    for (const Digest& digest : digests) {
      if (digest.algorithm == wanted) return digest;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  const std::size_t length = text.size();
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  const std::size_t padding = length - text.size();
  // Padding, when there is any, completes the last group of four exactly.
  if (padding > 2 || (padding > 0 && length % 4 != 0) || text.size() % 4 == 1) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (!is_base64(c)) return std::nullopt;
    std::uint32_t value = 0;
    if (is_alpha(c)) {
      value =
          c <= 'Z' ? static_cast<std::uint32_t>(c - 'A') : static_cast<std::uint32_t>(c - 'a' + 26);
    } else if (is_digit(c)) {
      value = static_cast<std::uint32_t>(c - '0' + 52);
    } else {
      value = c == '+' ? 62 : 63;
    }
    // Each character adds six bits, and a byte leaves as soon as eight are waiting. "QQ" is 16
    // twice, 1040 in twelve bits: shifting by 4 gives the byte 65, and the four bits left over are
    // dropped.
    bits = (bits << 6) | value;
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
      bits &= (1u << count) - 1;
    }
  }
  return bytes;
}

std::vector<Digest> structured_digests(std::string_view field) {
  std::vector<Digest> digests;
  const auto members = DictionaryReader(field).read();
  if (!members) return digests;
  for (const auto& [key, bytes] : *members) {
    const auto algorithm = algorithm_named(key);
    // Skips this member only, so an unusable sha-512 does not cost a good sha-256 beside it.
    if (!algorithm || !bytes || bytes->size() != size_of(*algorithm)) continue;
    digests.push_back({*algorithm, *bytes});
  }
  return digests;
}

std::vector<Digest> legacy_digests(std::string_view field) {
  std::vector<Digest> digests;
  std::vector<DigestAlgorithm> conflicting;
  while (!field.empty()) {
    const std::size_t comma = field.find(',');
    const std::string_view member = trimmed(field.substr(0, comma));
    field = comma == std::string_view::npos ? std::string_view() : field.substr(comma + 1);
    // The first "=" ends the name; later ones are padding and stay with the value.
    const std::size_t equals = member.find('=');
    if (equals == std::string_view::npos) continue;
    const auto algorithm = algorithm_named(trimmed(member.substr(0, equals)));
    if (!algorithm) continue;
    const auto bytes = decode_base64(trimmed(member.substr(equals + 1)));
    if (!bytes || bytes->size() != size_of(*algorithm)) continue;
    const auto same = std::ranges::find(digests, *algorithm, &Digest::algorithm);
    if (same == digests.end()) {
      digests.push_back({*algorithm, *bytes});
    } else if (same->value != *bytes) {
      // Noted now and erased after the loop: were the digest erased at once, a third value for the
      // algorithm would look like its first and be kept.
      conflicting.push_back(*algorithm);
    }
  }
  std::erase_if(digests, [&](const Digest& digest) {
    return std::ranges::find(conflicting, digest.algorithm) != conflicting.end();
  });
  return digests;
}

std::optional<Digest> declared_digest(const DigestFields& fields) {
  if (fields.content_encoding) {
    const std::string_view coding = trimmed(*fields.content_encoding);
    std::string lower(coding);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Anything but an empty value or a lone "identity" ends the search, lists of codings included.
    if (!coding.empty() && lower != "identity") return std::nullopt;
  }
  if (fields.repr_digest) {
    if (auto digest = strongest(structured_digests(*fields.repr_digest))) return digest;
  }
  if (fields.content_digest && fields.status == 200) {
    if (auto digest = strongest(structured_digests(*fields.content_digest))) return digest;
  }
  if (fields.digest) {
    if (auto digest = strongest(legacy_digests(*fields.digest))) return digest;
  }
  return std::nullopt;
}

}  // namespace tarvo::shell
