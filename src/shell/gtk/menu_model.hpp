// The menu bar as GTK shows it: a GMenuModel for the window's menubar and, for each entry,
// the application action it triggers and that action's shortcut.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/gtk/gobject_ref.hpp"
#include "shell/menu.hpp"

namespace tarvo::shell::gtk {

// One application action. A custom entry's action carries no parameter: the identifier
// stays here, so nothing outside (GtkApplication exports its actions on the session bus)
// can hand the program a command of its own making.
struct MenuAction {
  std::string name;                               // without the "app." prefix
  std::variant<CustomEntry, StandardItem> entry;  // what activating it does
  std::string accelerator;                        // GTK's notation, "" for none
  bool enabled = true;                            // the entry's and its submenu's flag
};

struct RenderedMenuBar {
  GRef<GMenu> model;
  std::vector<MenuAction> actions;
};

// Builds GTK's form of menu_bar; the standard items get Spanish labels naming product.
// Items without a Linux counterpart (Services, Hide Others, Show All) are left out. Fails,
// building nothing, on an accelerator GTK cannot bind.
Result<RenderedMenuBar> render_menu_bar(const MenuBar& menu_bar, std::string_view product);

// "CmdOrCtrl+," as GTK writes it: "<Primary>comma".
Result<std::string> gtk_accelerator(std::string_view accelerator);

}  // namespace tarvo::shell::gtk
