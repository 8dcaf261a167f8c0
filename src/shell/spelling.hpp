// Which languages the page's text fields are spell checked in: the user's own, as the
// locale names them, with Spanish, the language of the studio's users, standing in when
// none of them has a dictionary.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::shell {

// Spanish as written in Spain: the dictionary of Debian's hunspell-es that the package
// recommends.
inline constexpr std::string_view kFallbackSpellingLanguage = "es_ES";

// The dictionary names ("es_ES", "en") for the locale's language names, most wanted first
// (GLib's g_get_language_names: "es_ES.UTF-8", "es_ES", "es.UTF-8", "es", "C"): without
// codeset and modifier, each once, leaving out C and POSIX, which are no language, and
// names that are not a language code with an optional territory.
std::vector<std::string> spelling_languages(std::span<const std::string_view> locale_names);

}  // namespace tarvo::shell
