#include "shell/gtk/spell_checking.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "shell/recovery.hpp"
#include "shell/spelling.hpp"
#include "shell/trace.hpp"

namespace tarvo::shell::gtk {

namespace {

// Set on the context once its spell checking is under way, so that it is done once.
constexpr char kScheduledKey[] = "tarvo-spelling-scheduled";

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

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string_view> locale_names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    locale_names.emplace_back(*name);
  }
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  if (use_languages(context, spelling_languages(locale_names)) ||
      use_languages(context, {std::string(kFallbackSpellingLanguage)})) {
    trace("spelling ready");
    return;
  }
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
}

gboolean on_idle(gpointer data) {
  enable_spell_checking(WEBKIT_WEB_CONTEXT(data));
  return G_SOURCE_REMOVE;
}

void schedule_once(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), kScheduledKey) != nullptr) return;
  g_object_set_data(G_OBJECT(context), kScheduledKey, GINT_TO_POINTER(1));
  // After what is due to be drawn: a field focused while its page loads does not hold the
  // page's first paint.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_idle, g_object_ref(context), g_object_unref);
}

// The engine asks the input method for spell checking whenever a field that wants it
// takes the focus: a page's own focus() as much as the user's click.
void on_input_hints(WebKitInputMethodContext* input, GParamSpec*, gpointer data) {
  if ((webkit_input_method_context_get_input_hints(input) & WEBKIT_INPUT_HINT_SPELLCHECK) == 0)
    return;
  g_signal_handlers_disconnect_by_func(input, reinterpret_cast<gpointer>(on_input_hints), data);
  schedule_once(WEBKIT_WEB_CONTEXT(data));
}

// Without an input method to tell, once the first page other than the shell's own has
// loaded.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  const char* uri = webkit_web_view_get_uri(view);
  if (event != WEBKIT_LOAD_FINISHED || is_shells_own(uri != nullptr ? uri : "")) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), data);
  schedule_once(WEBKIT_WEB_CONTEXT(data));
}

}  // namespace

void enable_spell_checking_on_first_field(WebKitWebContext* context, WebKitWebView* view) {
  WebKitInputMethodContext* input = webkit_web_view_get_input_method_context(view);
  if (input == nullptr) {
    g_signal_connect_object(view, "load-changed", G_CALLBACK(on_load_changed), context,
                            GConnectFlags{});
    return;
  }
  g_signal_connect_object(input, "notify::input-hints", G_CALLBACK(on_input_hints), context,
                          GConnectFlags{});
}

}  // namespace tarvo::shell::gtk
