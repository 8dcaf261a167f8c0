// The percent-encode sets of the URL standard and percent-decoding.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::url {

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Appends code_point to out, UTF-8 percent-encoded when it is in the set.
void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);

// Appends every code point of utf8 (already valid UTF-8) through the set.
void append_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set);

// Replaces each "%" followed by two hex digits by the byte they name; other bytes stay.
std::string percent_decode(std::string_view input);

}  // namespace tarvo::url
