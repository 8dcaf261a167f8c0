/*
 * Turns locale names into dictionary names in a single pass: a name is cut at its codeset or
 * modifier, dropped unless it has the shape of a language tag, and appended if not yet present, so
 * the caller's order of preference survives.
 */
#include "shell/spelling.hpp"

#include <algorithm>

namespace tarvo::shell {

namespace {

bool all_of(std::string_view text, bool (*wanted)(char)) {
  return std::ranges::all_of(text, wanted);
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_letter_or_digit(char c) { return is_letter(c) || (c >= '0' && c <= '9'); }

// "es", "ast", "es_ES", "es_419": what dictionary names look like.
bool is_language_tag(std::string_view tag) {
  // Without "_" the search gives npos and the whole tag is the language. The size comparison below
  // then tells "es" from "es_", whose empty territory is refused.
  const std::string_view language = tag.substr(0, tag.find('_'));
  if (language.size() < 2 || language.size() > 3 || !all_of(language, is_letter)) return false;
  if (language.size() == tag.size()) return true;
  const std::string_view territory = tag.substr(language.size() + 1);
  return territory.size() >= 2 && territory.size() <= 3 && all_of(territory, is_letter_or_digit);
}

}  // namespace

std::vector<std::string> spelling_languages(std::span<const std::string_view> locale_names) {
  std::vector<std::string> languages;
  for (std::string_view name : locale_names) {
    name = name.substr(0, name.find_first_of(".@"));  // "es_ES.UTF-8@euro" -> "es_ES"
    if (!is_language_tag(name)) continue;             // C, POSIX, anything else
    if (std::ranges::find(languages, name) == languages.end()) languages.emplace_back(name);
  }
  return languages;
}

}  // namespace tarvo::shell
