// The encoder's output is one double-quoted literal on one line: no raw line break or
// line separator, no unescaped quote inside.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/target.hpp"
#include "url/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!tarvo::url::is_valid_utf8(input)) return 0;  // the program encodes UTF-8 text only
  const std::string literal = tarvo::app::js_string_literal(input);
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') std::abort();
  bool escaped = false;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '\n' || c == '\r' || literal.compare(i, 3, "\xe2\x80\xa8") == 0 ||
        literal.compare(i, 3, "\xe2\x80\xa9") == 0) {
      std::abort();
    }
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      std::abort();
    }
  }
  if (escaped) std::abort();
  return 0;
}
