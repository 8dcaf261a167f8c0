#include "shell/gtk/context_menu.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tarvo::shell::gtk {

namespace {

// The window never opens another window, so these would do nothing.
constexpr std::array kNewWindowActions{
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
};

bool opens_a_window(WebKitContextMenuItem* item) {
  const auto action = webkit_context_menu_item_get_stock_action(item);
  return std::ranges::find(kNewWindowActions, action) != kNewWindowActions.end();
}

// The engine's catalogue has no translation of its emoji entry; GTK's own, which its text
// fields use for the same chooser, has one in the user's language.
WebKitContextMenuItem* translated_emoji_item() {
  return webkit_context_menu_item_new_from_stock_action_with_label(
      WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, g_dgettext("gtk30", "Insert _Emoji"));
}

// Separators left at either end or next to each other once entries are gone.
void tidy_separators(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> stray;
  WebKitContextMenuItem* previous = nullptr;  // the last entry kept
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && (previous == nullptr || webkit_context_menu_item_is_separator(previous))) {
      stray.push_back(item);
      continue;
    }
    previous = item;
  }
  if (previous != nullptr && webkit_context_menu_item_is_separator(previous)) {
    stray.push_back(previous);
  }
  for (WebKitContextMenuItem* item : stray) webkit_context_menu_remove(menu, item);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // Collected first: the list changes as entries go.
  std::vector<WebKitContextMenuItem*> useless;
  WebKitContextMenuItem* emoji = nullptr;
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    if (opens_a_window(item)) useless.push_back(item);
    if (webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI)
      emoji = item;
  }
  if (emoji != nullptr) {
    const int position = g_list_index(webkit_context_menu_get_items(menu), emoji);
    webkit_context_menu_insert(menu, translated_emoji_item(), position);
    webkit_context_menu_remove(menu, emoji);
  }
  for (WebKitContextMenuItem* item : useless) webkit_context_menu_remove(menu, item);
  tidy_separators(menu);
  return FALSE;  // the engine shows what is left
}

// "Copy Link with Highlight" has no stock action and no translation: without link
// generation the engine does not offer it.
void stop_highlight_links(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), "ScrollToTextFragmentGeneration") == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

void fit_context_menu(WebKitWebView* view) {
  stop_highlight_links(webkit_web_view_get_settings(view));
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace tarvo::shell::gtk
