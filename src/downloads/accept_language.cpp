/*
 * Cuts the locale at its first dot and turns underscores into hyphens, so "pt_BR.UTF-8" gives
 * "pt-BR".
 */
#include "downloads/accept_language.hpp"

#include <algorithm>

namespace tarvo::downloads {

std::string accept_language_of_locale(std::string_view locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX") return "en-US";
  std::string tag(locale.substr(0, locale.find('.')));
  std::ranges::replace(tag, '_', '-');
  return tag.empty() ? "en-US" : tag;
}

}  // namespace tarvo::downloads
