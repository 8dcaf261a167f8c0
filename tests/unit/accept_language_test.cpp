// The languages the shell's own requests ask for: the engine's, from the locale.
#include "downloads/accept_language.hpp"

#include <gtest/gtest.h>

namespace tarvo::downloads {
namespace {

// Matching is on the whole header value, so a region the locale does not name must not be added:
// "de" stays "de".
TEST(AcceptLanguage, TheLocalesLanguageAsTheEngineSaysIt) {
  // "ca_ES.UTF-8@valencia" loses its charset and modifier, and the underscore left in "ca_ES"
  // becomes a hyphen: "ca-ES". "C" and "POSIX" name no language, and ".UTF-8" has nothing before
  // the dot, so these get the same "en-US" as an empty locale.
  const std::pair<const char*, const char*> cases[] = {{"es_ES.UTF-8", "es-ES"},
                                                       {"es_ES", "es-ES"},
                                                       {"ca_ES.UTF-8@valencia", "ca-ES"},
                                                       {"pt_BR.ISO-8859-1", "pt-BR"},
                                                       {"de", "de"},
                                                       {"C", "en-US"},
                                                       {"POSIX", "en-US"},
                                                       {"", "en-US"},
                                                       {".UTF-8", "en-US"}};
  for (const auto& [locale, header] : cases) {
    EXPECT_EQ(accept_language_of_locale(locale), header) << locale;
  }
}

}  // namespace
}  // namespace tarvo::downloads
