#include "shell/spelling.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvo::shell {
namespace {

using testing::ElementsAreArray;

TEST(SpellingLanguages, TheLocalesLanguagesOnceEachWithoutCodesetModifierOrC) {
  const struct {
    std::vector<std::string_view> locale_names;  // as g_get_language_names gives them
    std::vector<std::string> languages;
  } cases[] = {
      {{"es_ES.UTF-8", "es_ES", "es.UTF-8", "es", "C"}, {"es_ES", "es"}},
      // LANGUAGE lists several, most wanted first.
      {{"ca_ES", "ca", "es_ES", "es", "C"}, {"ca_ES", "ca", "es_ES", "es"}},
      {{"sr_RS.UTF-8@latin", "sr_RS@latin", "sr.UTF-8@latin", "sr@latin", "sr_RS.UTF-8", "sr_RS",
        "sr.UTF-8", "sr", "C"},
       {"sr_RS", "sr"}},
      {{"es_419.UTF-8", "ast_ES", "C"}, {"es_419", "ast_ES"}},
      // No language at all: the caller falls back to Spanish.
      {{"C", "C"}, {}},
      {{"POSIX", "C"}, {}},
      {{}, {}},
      // What no dictionary is named like never reaches the spell checker.
      {{"../../etc/passwd", "es_ES/../x", "", "_ES", "e", "espanol", "es_", "es_ESPA", "es-ES",
        "es_E$"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.locale_names));
    EXPECT_THAT(spelling_languages(c.locale_names), ElementsAreArray(c.languages));
  }
}

}  // namespace
}  // namespace tarvo::shell
