/*
 * Picks the target origin, derives its host and writes both kinds of text the pages receive as
 * JavaScript literals. The origin may be malformed, so app_host has a fallback of its own, and the
 * script builders quote the origin instead of pasting it in.
 */
#include "app/target.hpp"

#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>

#include "app/constants.hpp"
#include "url/unicode.hpp"
#include "url/url.hpp"

namespace tarvo::app {

namespace {

// Judges by Unicode category: the no-break space U+00A0 is a space separator other than " " and is
// escaped, while "é" as one letter reaches the default and stays. A combining accent such as
// U+0301 is escaped there because it would merge with the character before it.
bool needs_unicode_escape(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != ' ';
    default:
      return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND) != 0;
  }
}

}  // namespace

std::string app_url() {
  const char* value = std::getenv(std::string(kTargetEnvVar).c_str());
  // Invalid UTF-8 counts as unset, because js_string_literal decodes the origin as UTF-8.
  if (value != nullptr && url::is_valid_utf8(value)) return value;
  return std::string(kDefaultOrigin);
}

std::string app_host(std::string_view target_origin) {
  const auto parsed = url::parse(target_origin);
  if (parsed && parsed->has_host()) return parsed->host();
  return std::string(kDefaultHost);
}

std::string js_string_literal(std::string_view text) {
  const std::u32string code_points = url::utf8_decode(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < code_points.size(); ++i) {
    const char32_t c = code_points[i];
    // Each case with a short escape finishes its character with continue; the default alone goes
    // on to the general test below.
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case 0:
        // "\0" before a digit would read as an octal escape; spell it out there.
        if (i + 1 < code_points.size() && code_points[i + 1] >= '0' && code_points[i + 1] <= '9') {
          out += "\\u{0}";
        } else {
          out += "\\0";
        }
        continue;
      default:
        break;
    }
    if (needs_unicode_escape(c)) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
      out += escape;
    } else {
      url::append_utf8(out, c);
    }
  }
  out += "\"";
  return out;
}

std::string init_script(std::string_view target_origin, std::string_view shell_mode) {
  std::string script = "window.__TARVO_TARGET__ = ";
  script += js_string_literal(target_origin);
  script += "; window.__TARVO_MODE__ = ";
  script += js_string_literal(shell_mode);
  script += "; document.documentElement.classList.add('";
  // Goes between single quotes unescaped, so the class name must hold no quote or backslash.
  script += kRootMarkerClass;
  script += "');";
  return script;
}

}  // namespace tarvo::app
