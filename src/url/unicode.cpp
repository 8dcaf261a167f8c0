/*
 * Converts between UTF-8 bytes and code points. One decoder template drives both utf8_decode and
 * is_valid_utf8, which differ just in what they do with each emitted code point, so the two agree
 * on what is ill-formed. Encoding goes through append_utf8.
 */
#include "url/unicode.hpp"

namespace tarvo::url {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes bytes, calling emit(code_point, ok) per code point; follows the Encoding
// standard's UTF-8 decoder, so an ill-formed sequence emits one U+FFFD per maximal subpart.
template <typename Emit>
void decode(std::string_view bytes, Emit emit) {
  char32_t code_point = 0;
  int needed = 0;
  int seen = 0;
  // The range allowed for the next continuation byte. The lead bytes E0, ED, F0 and F4 narrow it
  // to shut out overlong forms, surrogates and values above U+10FFFF; after one continuation byte
  // it is the full range again.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (byte <= 0x7F) {
        emit(byte, true);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        code_point = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = byte & 0x07;
      } else {
        emit(kReplacement, false);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The byte starts something new: report the broken sequence and read it again.
      code_point = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      emit(kReplacement, false);
      // This can not wrap, since a lead byte was read before. E2 41 gives U+FFFD and then "A".
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    // E2 82 AC builds up as 0x02, 0x82, 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++seen == needed) {
      emit(code_point, true);
      code_point = 0;
      needed = seen = 0;
    }
  }
  if (needed != 0) emit(kReplacement, false);
}

}  // namespace

std::u32string utf8_decode(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  decode(bytes, [&](char32_t c, bool) { out.push_back(c); });
  return out;
}

std::string utf8_encode(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (const char32_t c : code_points) append_utf8(out, c);
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  bool valid = true;
  // The flag is needed because U+FFFD can also be written validly in the input, as EF BF BD.
  decode(bytes, [&](char32_t, bool ok) { valid = valid && ok; });
  return valid;
}

// Expects a scalar value; surrogates and values above U+10FFFF are not checked for.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace tarvo::url
