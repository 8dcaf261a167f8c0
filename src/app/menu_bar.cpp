/*
 * Describes the menu bar as plain data and ties it to the code that acts on it. The program's own
 * entries carry an identifier string, while standard items are passed on as bare shell constants
 * with no command here. Choosing one of the program's own entries leads through the registered
 * handler to handle_menu_command, which gets the identifier and a stored origin. The identifiers
 * are the constants that function compares with, so both sides have to change together.
 */
#include "app/menu_bar.hpp"

#include <string>

#include "app/menu_commands.hpp"

namespace tarvo::app {

namespace {

using shell::CustomEntry;
using shell::Separator;
using shell::StandardItem;

CustomEntry command(std::string_view identifier, std::string_view label,
                    std::optional<std::string> accelerator = std::nullopt) {
  return CustomEntry{std::string(identifier), std::string(label), true, std::move(accelerator)};
}

}  // namespace

CustomEntry nav_item(std::string_view path, std::string_view label, std::string_view accelerator) {
  // With path "/dashboard" the identifier becomes "nav:/dashboard"; handle_menu_command later cuts
  // the prefix off and appends the rest to the origin, so path has to bring its own leading slash.
  return command(std::string(kNavCommandPrefix) + std::string(path), label,
                 std::string(accelerator));
}

// Labels play no part in choosing the action, so one can be reworded without touching the handler.
shell::MenuBar menu_bar_layout() {
  return {
      {"Tarvo Studios",
       true,
       {StandardItem::kAbout, Separator{}, StandardItem::kServices, Separator{},
        StandardItem::kHide, StandardItem::kHideOthers, StandardItem::kShowAll, Separator{},
        StandardItem::kQuit}},
      {"Ir a",
       true,
       {nav_item("/dashboard", "Inicio", "CmdOrCtrl+1"),
        nav_item("/dashboard/calendar", "Calendario", "CmdOrCtrl+2"),
        nav_item("/dashboard/activity", "Actividad", "CmdOrCtrl+3"),
        nav_item("/dashboard/payments", "Cobros", "CmdOrCtrl+4"),
        nav_item("/dashboard/integrations", "Integraciones", "CmdOrCtrl+5"),
        nav_item("/dashboard/settings", "Ajustes", "CmdOrCtrl+,")}},
      {"Edición",
       true,
       {StandardItem::kUndo, StandardItem::kRedo, Separator{}, StandardItem::kCut,
        StandardItem::kCopy, StandardItem::kPaste, StandardItem::kSelectAll}},
      {"Ver",
       true,
       {command(kReloadCommand, "Recargar", "CmdOrCtrl+R"),
        command(kBackCommand, "Atrás", "CmdOrCtrl+["),
        command(kForwardCommand, "Adelante", "CmdOrCtrl+]"), Separator{},
        StandardItem::kFullscreen}},
      {"Ventana",
       true,
       {StandardItem::kMinimize, StandardItem::kMaximize, Separator{}, StandardItem::kCloseWindow}},
      {"Ayuda",
       true,
       {command(kWebCommand, "Tarvo Records (web)"),
        command(kServicesCommand, "Mezcla y máster en Tarvo Records"),
        command(kMailCommand, "Escribir al estudio")}},
  };
}

shell::Result<> build_menu_bar(shell::App& app, std::string_view target_origin) {
  if (auto installed = app.install_menu_bar(menu_bar_layout()); !installed) return installed;
  // The handler outlives this call, and target_origin is a view of a string that setup holds as a
  // local; capturing the view itself would leave it dangling.
  app.set_menu_command_handler(
      [origin = std::string(target_origin)](shell::App& handler_app, std::string menu_command) {
        handle_menu_command(handler_app, origin, menu_command);
      });
  return {};
}

}  // namespace tarvo::app
