/*
 * Turns a menu identifier into either a line of JavaScript for the main window's page or an
 * address for the default application. Reload, back and forward are left to the page's own window
 * object, so they act on whatever page is loaded at that moment.
 */
#include "app/menu_commands.hpp"

#include "app/constants.hpp"
#include "app/external.hpp"
#include "app/target.hpp"

namespace tarvo::app {

std::string navigation_script(std::string_view target_origin, std::string_view path) {
  std::string url(target_origin);
  url += path;  // nothing added or removed between them
  return "window.location.assign(" + js_string_literal(url) + ")";
}

void handle_menu_command(shell::App& app, std::string_view target_origin,
                         std::string_view menu_command) {
  // Sections match by prefix and the other commands by equality, so a new section needs an entry
  // in the layout but no branch here.
  if (menu_command.starts_with(kNavCommandPrefix)) {
    run_js(app, navigation_script(target_origin, menu_command.substr(kNavCommandPrefix.size())));
  } else if (menu_command == kReloadCommand) {
    run_js(app, "window.location.reload()");
  } else if (menu_command == kBackCommand) {
    run_js(app, "window.history.back()");
  } else if (menu_command == kForwardCommand) {
    run_js(app, "window.history.forward()");
  } else if (menu_command == kWebCommand) {
    // The maker's addresses pass the same scheme and attachment check as links from a page.
    open_external(app.launcher(), kPublicSiteOrigin);
  } else if (menu_command == kServicesCommand) {
    open_external(app.launcher(), std::string(kPublicSiteOrigin) + "/mezcla-y-master-online");
  } else if (menu_command == kMailCommand) {
    open_external(app.launcher(), kContactAddress);
  }
}

void run_js(shell::App& app, std::string_view script) {
  shell::Window* main = app.window(kMainWindowLabel);
  if (main == nullptr) return;
  (void)main->eval(script);  // neither its result nor a refusal is looked at
}

}  // namespace tarvo::app
