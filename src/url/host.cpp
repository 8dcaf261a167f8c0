/*
 * Turns the host part of a URL into its canonical text, or gives none when it is invalid. A
 * bracketed host is read as IPv6 and written back in short form, an opaque one is checked and
 * percent-encoded, and any other is percent-decoded, converted to ASCII and, if its last label is
 * numeric, read as IPv4. The IPv4 test must come after the conversion, which can turn other
 * characters into digits and dots. ICU converts international names, whole up to a size limit and
 * label by label beyond it.
 */
#include "url/host.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "url/ascii.hpp"
#include "url/percent_encoding.hpp"
#include "url/unicode.hpp"

namespace tarvo::url {

namespace {

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Adds "%" and the remaining control characters, which parse_opaque_host does not refuse.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// An empty input gives one empty part and a trailing dot a last empty one, so callers may use
// back() unchecked. The parts are views into s, which must outlive them.
std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Values above this are out of range for every use below, so parsing stops growing there.
constexpr std::uint64_t kNumberCap = std::uint64_t{1} << 40;

// Reads decimal, hexadecimal after "0x" or octal after "0". A bare "0x" has no digits left and
// counts as 0, while "08" fails because 8 is no octal digit.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    const int digit = hex_value(static_cast<unsigned char>(c));
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    // Clamping at each step keeps the product from overflowing 64 bits. A value at the cap stays
    // there whatever digits follow.
    value = std::min(value * radix + static_cast<unsigned>(digit), kNumberCap);
  }
  return value;
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (const char c : last) all_digits = all_digits && is_ascii_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t count = numbers.size();
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));

  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// Fills address from left to right, noting in compress the index just after a "::", and moves the
// pieces that followed it to the tail once the input is read.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6_pieces(const std::u32string& input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Past the end this gives a value that equals no character, so looking ahead needs no bounds
  // check.
  const auto at = [&](std::size_t i) -> char32_t {
    return i < input.size() ? input[i] : 0xFFFFFFFF;
  };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < input.size()) {
    if (piece == 8) return std::nullopt;
    // This is the second colon of a "::", the first having been consumed with the piece before it.
    // It takes up one zero piece, so "1:2:3:4:5:6:7::8" fails: piece is already 8 when the last
    // digit comes.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read begin an embedded IPv4 address: go back and read them as decimal. It
      // fills two pieces, so at most six may precede it.
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < input.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!(at(p) >= '0' && at(p) <= '9')) return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          const int digit = static_cast<int>(at(p) - '0');
          if (ipv4_piece == -1) {
            ipv4_piece = digit;
          } else if (ipv4_piece == 0) {
            // A digit after a leading 0 is refused here, whereas parse_ipv4 reads such a number as
            // octal.
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + digit;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: 192 and 168 give 192 * 0x100 + 168 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end is an error. "1::" passes, since its second colon is still
      // unread here.
      if (p >= input.size()) return std::nullopt;
    } else if (p < input.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // "1::2" leaves 1, 0, 2 with compress at 2 and piece at 3, so one swap takes the 2 from index
    // 2 to index 7 and brings a zero back. Going from the last piece down keeps pieces not yet
    // moved from being displaced.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8;
  // Starting from 1 keeps a lone zero piece from being compressed, and the strict comparison below
  // keeps the first of equally long runs. With no such run best_start stays 8, which no index
  // equals.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = (j == i) ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (i == best_start) {
      // After an earlier piece one colon is already written, so one more completes the "::".
      out += (i == 0) ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (address[i] >> shift) & 0xF;
      // The last nibble is written even when zero, so a zero piece outside the run gives "0".
      if (leading && nibble == 0 && shift != 0) continue;
      leading = false;
      out.push_back(kHex[nibble]);
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Opened on first use and kept for the process. A failed open is remembered as null and not
// retried; uts46_to_ascii then gives none.
const UIDNA* uts46() {
  // CheckBidi and CheckJoiners on, non-transitional; STD3 rules off.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* created = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_SUCCESS(status) ? created : nullptr;
  }();
  return idna;
}

// Errors that UTS #46 reports but that the URL standard does not check: CheckHyphens and
// VerifyDnsLength are both off.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> uts46_to_ascii(const std::string& domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU returns the length it needs, so the second attempt has a large enough
    // buffer.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    // Faults in the name itself come back in info.errors while status reports success, so both
    // must be looked at.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Past this many bytes no real host name goes (DNS stops at 253), and ICU's whole-name
// conversion grows with the square of the length: such names are converted label by label.
constexpr std::size_t kWholeNameLimit = 4096;

// The first call only measures: without a buffer it sets length and reports an overflow. Status
// must be reset before the second call, because ICU functions do nothing when handed a failure.
// Ill-formed UTF-8 makes the second call fail as well.
std::optional<std::u16string> to_utf16(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), length, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()),
                &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

// Measures, then converts, as to_utf16 does; an unpaired surrogate gives none.
std::optional<std::string> to_utf8(std::u16string_view utf16) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, utf16.data(), static_cast<int32_t>(utf16.size()), &status);
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, utf16.data(), static_cast<int32_t>(utf16.size()),
              &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

// A label that begins "xn--", in any case: punycode.
bool is_encoded_label(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

bool has_right_to_left(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) {
    const UCharDirection direction = u_charDirection(c);
    return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
           direction == U_ARABIC_NUMBER;
  });
}

// One label's Unicode form, errors aside.
std::optional<std::u16string> label_to_unicode(std::string_view label) {
  const auto input = to_utf16(label);
  if (!input || uts46() == nullptr) return std::nullopt;
  std::u16string out(input->size() + 64, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length =
      uidna_labelToUnicode(uts46(), input->data(), static_cast<int32_t>(input->size()),
                           out.data(), static_cast<int32_t>(out.size()), &info, &status);
  // info.errors goes unread: the result only serves to look for right-to-left characters, and the
  // label is judged later by uts46_to_ascii.
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The same conversion in linear time: the name is mapped and normalised once (which turns
// every full stop variant into "."), then each label is converted on its own.
std::optional<std::string> uts46_to_ascii_by_label(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* mapping = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &status);
  const auto input = to_utf16(domain);
  if (U_FAILURE(status) || !input) return std::nullopt;
  std::u16string mapped(input->size() * 2 + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t length =
        unorm2_normalize(mapping, input->data(), static_cast<int32_t>(input->size()), mapped.data(),
                         static_cast<int32_t>(mapped.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      mapped.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    mapped.resize(static_cast<std::size_t>(length));
    break;
  }
  const auto mapped_utf8 = to_utf8(mapped);
  if (!mapped_utf8) return std::nullopt;
  // In a name with any right-to-left label every label must pass the bidi rule; a label
  // converted beside one right-to-left label (alef, "xn--4db") is checked as in such a name.
  // Encoded labels count by what they decode to.
  bool bidi = has_right_to_left(mapped);
  for (const auto label : split_on_dots(*mapped_utf8)) {
    if (bidi) break;
    if (is_encoded_label(label)) {
      const auto decoded = label_to_unicode(label);
      bidi = decoded && has_right_to_left(*decoded);
    }
  }
  static constexpr std::string_view kAlef = "\xd7\x90";
  static constexpr std::string_view kAlefAscii = ".xn--4db";
  std::string out;
  bool first = true;
  for (const auto label : split_on_dots(*mapped_utf8)) {
    if (!first) out += '.';
    first = false;
    // The dot is already written, so "a..b" and a trailing dot keep their empty labels, an error
    // that kIgnoredIdnaErrors passes over too.
    if (label.empty()) continue;
    std::string text(label);
    // The added label makes ICU apply the bidi rule to this one, and its ASCII form is cut off
    // again below: "ab" comes back as "ab.xn--4db" and loses its last 8 characters.
    if (bidi) text += "." + std::string(kAlef);
    auto converted = uts46_to_ascii(text);
    if (!converted) return std::nullopt;
    if (bidi) {
      if (!converted->ends_with(kAlefAscii)) return std::nullopt;
      converted->resize(converted->size() - kAlefAscii.size());
    }
    out += *converted;
  }
  return out;
}

// Plain ASCII names do without ICU. A label beginning "xn--" still needs it, since its punycode
// has to be decoded and checked.
bool needs_uts46(std::string_view domain) {
  for (const char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  for (const auto label : split_on_dots(domain)) {
    if (is_encoded_label(label)) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  std::optional<std::string> result;
  if (needs_uts46(domain)) {
    result = domain.size() <= kWholeNameLimit ? uts46_to_ascii(domain)
                                              : uts46_to_ascii_by_label(domain);
  } else {
    // For ASCII without punycode labels, UTS #46 amounts to lower-casing.
    result = domain;
    for (char& c : *result) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  }
  // A name can vanish in the conversion: a lone soft hyphen is mapped to nothing.
  if (!result || result->empty()) return std::nullopt;
  // Tested on the result, because mapping can produce a delimiter: the fullwidth slash U+FF0F
  // becomes "/".
  for (const char c : *result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

// Nothing is percent-decoded, lower-cased or read as IPv4 here, and an empty input gives an empty
// host, where domain_to_ascii gives none.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  const std::u32string code_points = utf8_decode(input);
  std::string out;
  for (const char32_t c : code_points) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
    append_percent_encoded(out, c, EncodeSet::kC0Control);
  }
  return out;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, HostKind kind) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    // Brackets are handled before kind is looked at, so an IPv6 address is read alike in both
    // kinds of host.
    const auto pieces = parse_ipv6_pieces(utf8_decode(input.substr(1, input.size() - 2)));
    if (!pieces) return std::nullopt;
    return serialize_ipv6(*pieces);
  }
  if (kind == HostKind::kOpaque) return parse_opaque_host(input);

  // Percent-decode, then read the bytes as UTF-8 (ill-formed sequences become U+FFFD).
  const std::string domain = utf8_encode(utf8_decode(percent_decode(input)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  // A numeric last label commits the host to IPv4: "foo.1" gives none, as "foo" is no number, and
  // does not fall back to being a name.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace tarvo::url
