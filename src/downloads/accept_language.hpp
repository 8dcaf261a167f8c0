// The Accept-Language the web engine sends when the program leaves it its defaults: the
// one language of the locale, as a language tag ("es_ES.UTF-8" says "es-ES"; the C and
// POSIX locales say "en-US"). Whatever else asks the studio for files says the same.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::downloads {

std::string accept_language_of_locale(std::string_view locale);

}  // namespace tarvo::downloads
