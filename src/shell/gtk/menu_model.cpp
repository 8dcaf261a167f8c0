/*
 * Turns the toolkit-neutral menu bar into a GMenu tree plus a parallel list of actions. Both are
 * filled in the same pass, so each menu item's "app." action name has an entry in the list saying
 * what it triggers. Custom accelerators are translated and checked with GTK first, and the first
 * one that fails abandons the whole result.
 */
#include "shell/gtk/menu_model.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <optional>

namespace tarvo::shell::gtk {

namespace {

// How a standard item appears: the action name has no "app." prefix, and an empty accelerator
// means no shortcut.
struct StandardLook {
  const char* action;
  std::string label;
  const char* accelerator;
};

// Linux's usual labels and shortcuts. Ctrl+H stays with the page; nothing on Linux stands
// for Services, Hide Others or Show All.
std::optional<StandardLook> linux_look(StandardItem item, std::string_view product) {
  const std::string name(product);
  switch (item) {
    case StandardItem::kAbout:
      return StandardLook{"about", "Acerca de " + name, ""};
    case StandardItem::kHide:
      return StandardLook{"hide", "Ocultar " + name, ""};
    case StandardItem::kQuit:
      return StandardLook{"quit", "Salir de " + name, "<Primary>q"};
    case StandardItem::kUndo:
      return StandardLook{"undo", "Deshacer", "<Primary>z"};
    case StandardItem::kRedo:
      return StandardLook{"redo", "Rehacer", "<Shift><Primary>z"};
    case StandardItem::kCut:
      return StandardLook{"cut", "Cortar", "<Primary>x"};
    case StandardItem::kCopy:
      return StandardLook{"copy", "Copiar", "<Primary>c"};
    case StandardItem::kPaste:
      return StandardLook{"paste", "Pegar", "<Primary>v"};
    case StandardItem::kSelectAll:
      return StandardLook{"select-all", "Seleccionar todo", "<Primary>a"};
    case StandardItem::kFullscreen:
      return StandardLook{"fullscreen", "Pantalla completa", "F11"};
    case StandardItem::kMinimize:
      return StandardLook{"minimize", "Minimizar", "<Primary>m"};
    case StandardItem::kMaximize:
      return StandardLook{"maximize", "Zoom", ""};
    case StandardItem::kCloseWindow:
      return StandardLook{"close-window", "Cerrar ventana", "<Primary>w"};
    case StandardItem::kServices:
    case StandardItem::kHideOthers:
    case StandardItem::kShowAll:
      return std::nullopt;
  }
  // Reached only by a value outside the enumeration; with no default case above, compilers can
  // warn about an item left unhandled.
  return std::nullopt;
}

// GTK menus read "_" as the mark of a mnemonic; labels mean their underscores literally.
std::string literal_label(std::string_view label) {
  // For example, "save_as" becomes "save__as", which GTK draws with a single underscore.
  std::string out;
  for (const char c : label) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

void append_item(GMenu* section, const std::string& label, const std::string& action,
                 const std::string& accelerator) {
  const std::string detailed = "app." + action;
  auto item =
      GRef<GMenuItem>::adopt(g_menu_item_new(literal_label(label).c_str(), detailed.c_str()));
  // The attribute is left off when there is no shortcut, so GTK has no empty string to parse.
  if (!accelerator.empty())
    g_menu_item_set_attribute(item.get(), "accel", "s", accelerator.c_str());
  // The menu copies the item's attributes and links, so the local reference may go at the end of
  // this function.
  g_menu_append_item(section, item.get());
}

}  // namespace

// Modifiers are written in a fixed order and followed by GDK's name for the key. A parsed Shift,
// primary modifier and key "S" give "<Shift><Primary>s"; a comma gives "comma", since GTK's
// notation takes key names rather than punctuation.
Result<std::string> gtk_accelerator(std::string_view text) {
  const auto parsed = parse_accelerator(text);
  if (!parsed) return fail(parsed.error());
  std::string accelerator;
  if (parsed->shift) accelerator += "<Shift>";
  if (parsed->alt) accelerator += "<Alt>";
  if (parsed->primary) accelerator += "<Primary>";
  // Letters name their key, not the shifted character.
  const auto key =
      static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(parsed->key)));
  // GDK owns the returned name, so it is not freed here. It is null for a key value without a
  // name.
  const char* key_name = gdk_keyval_name(gdk_unicode_to_keyval(key));
  if (key_name != nullptr) accelerator += key_name;
  guint keyval = 0;
  GdkModifierType modifiers{};
  // The finished text is parsed back as a check: GTK sets the key value to 0 when it cannot read
  // an accelerator. The null name is tested as well, because the text then holds modifiers alone.
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
  if (key_name == nullptr || keyval == 0) {
    return fail("GTK cannot bind the accelerator \"" + std::string(text) + "\"");
  }
  return accelerator;
}

// Walks each submenu's entries in order, collecting items in an open section that separators and
// the submenu's end close. The references are released on an early return, so a failure leaves
// nothing behind.
Result<RenderedMenuBar> render_menu_bar(const MenuBar& menu_bar, std::string_view product) {
  RenderedMenuBar rendered{GRef<GMenu>::adopt(g_menu_new()), {}};
  for (const Submenu& submenu : menu_bar) {
    auto menu = GRef<GMenu>::adopt(g_menu_new());
    auto section = GRef<GMenu>::adopt(g_menu_new());
    // A separator ends a section; GTK draws the line between sections that hold items.
    const auto close_section = [&] {
      // Leading, trailing or doubled separators find the section empty and add nothing. The same
      // holds when the items between two separators were all left out.
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
      g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
      // The menu keeps its own reference to the appended section, so the variable can move on to a
      // fresh one.
      section = GRef<GMenu>::adopt(g_menu_new());
    };
    for (const MenuEntry& entry : submenu.entries) {
      if (std::holds_alternative<Separator>(entry)) {
        close_section();
      } else if (const auto* item = std::get_if<StandardItem>(&entry)) {
        const auto look = linux_look(*item, product);
        // A skipped item adds neither a menu item nor an action, so the two stay in step.
        if (!look) continue;
        append_item(section.get(), look->label, look->action, look->accelerator);
        rendered.actions.push_back({look->action, *item, look->accelerator, submenu.enabled});
      } else {
        const auto& custom = std::get<CustomEntry>(entry);
        std::string accelerator;
        if (custom.accelerator) {
          auto converted = gtk_accelerator(*custom.accelerator);
          if (!converted) return fail(converted.error());
          accelerator = std::move(*converted);
        }
        // The number is the action's index in the list, standard items included: after two
        // standard items the first custom entry is "command-2". The list grows with each entry, so
        // no two custom entries share a name.
        const std::string action = "command-" + std::to_string(rendered.actions.size());
        append_item(section.get(), custom.label, action, accelerator);
        // A disabled submenu disables its entries through their actions, whatever their own flags
        // say.
        rendered.actions.push_back(
            {action, custom, accelerator, submenu.enabled && custom.enabled});
      }
    }
    close_section();
    // A submenu is appended even when none of its entries produced an item.
    g_menu_append_submenu(rendered.model.get(), literal_label(submenu.title).c_str(),
                          G_MENU_MODEL(menu.get()));
  }
  return rendered;
}

}  // namespace tarvo::shell::gtk
