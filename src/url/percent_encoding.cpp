/*
 * Escapes code points for the different parts of a URL and undoes such escapes. Both append
 * functions rest on one membership test, so what gets escaped where is decided in a single place.
 * A code point that needs escaping is turned into UTF-8 first and then escaped byte by byte.
 */
#include "url/percent_encoding.hpp"

#include "url/ascii.hpp"
#include "url/unicode.hpp"

namespace tarvo::url {

namespace {

bool in_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return in_set(c, EncodeSet::kQuery) || c == '\'';
    case EncodeSet::kPath:
      return in_set(c, EncodeSet::kQuery) || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::kUserinfo:
      return in_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

void append_byte_escaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

}  // namespace

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  // "%" is in none of the sets, so an escape already present in the text passes through unchanged.
  // What is left unescaped is printable ASCII, so it fits in one char.
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  // U+00E9 is the bytes C3 A9 in UTF-8 and comes out as "%C3%A9".
  for (const char byte : utf8_encode(std::u32string_view(&c, 1)))
    append_byte_escaped(out, static_cast<unsigned char>(byte));
}

void append_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set) {
  for (const char32_t c : utf8_decode(utf8)) append_percent_encoded(out, c, set);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A "%" without two hex digits after it, as in "100%", is copied as it is.
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      // Decoding happens once: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace tarvo::url
