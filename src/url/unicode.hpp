// UTF-8 decoding and encoding as the WHATWG Encoding standard does them: every
// ill-formed sequence becomes U+FFFD, so any byte string gives a scalar-value string.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::url {

std::u32string utf8_decode(std::string_view bytes);
void append_utf8(std::string& out, char32_t code_point);
std::string utf8_encode(std::u32string_view code_points);
bool is_valid_utf8(std::string_view bytes);

}  // namespace tarvo::url
