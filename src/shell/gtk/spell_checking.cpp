#include "shell/gtk/spell_checking.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "shell/spelling.hpp"

namespace tarvo::shell::gtk {

namespace {

// Asks the engine for languages; it loads those that have a dictionary and quietly skips
// the others. True when it loaded at least one. Never asks with none: the engine would
// then pick a dictionary of its own choosing.
bool use_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
  if (languages.empty()) return false;
  std::vector<const char*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
  return loaded != nullptr && loaded[0] != nullptr;
}

}  // namespace

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string_view> locale_names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    locale_names.emplace_back(*name);
  }
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  if (use_languages(context, spelling_languages(locale_names))) return;
  if (use_languages(context, {std::string(kFallbackSpellingLanguage)})) return;
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
}

}  // namespace tarvo::shell::gtk
