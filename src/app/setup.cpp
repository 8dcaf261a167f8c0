#include "app/setup.hpp"

#include "app/constants.hpp"
#include "app/menu_bar.hpp"
#include "app/navigation.hpp"
#include "app/target.hpp"
#include "downloads/download_hook.hpp"

namespace tarvo::app {

shell::Result<> setup(shell::App& app) {
  const std::string target_origin = app_url();
  const std::string host = app_host(target_origin);
  // First, so that the lookup runs while the rest starts up and the splash page probes.
  app.prepare_connection(host);
  // The menu bar and its command handler come before the window, which shows the bar.
  if (auto menu = build_menu_bar(app, target_origin); !menu) return menu;
  return build_main_window(app, target_origin, host);
}

shell::Result<> build_main_window(shell::App& app, std::string_view target_origin,
                                  std::string_view app_host) {
  shell::WindowSpec window_spec;
  window_spec.label = kMainWindowLabel;
  window_spec.first_page = "index.html";
  window_spec.title = "Tarvo Studios";
  window_spec.inner_size = {1280, 860};
  window_spec.min_inner_size = shell::Size{960, 620};
  window_spec.remember_state = true;
  window_spec.background = shell::Color{11, 11, 11, 255};
  window_spec.init_script = init_script(target_origin, kShellMode);
  window_spec.target_origin = target_origin;
  // Links, frames and new windows of the page share one bound on opening things outside.
  auto opener_bound = std::make_shared<OpenerBound>();
  window_spec.on_navigation = navigation_hook(std::string(app_host), app.launcher(), opener_bound);
  window_spec.on_new_window = new_window_hook(std::string(app_host), app.launcher(), opener_bound);
  window_spec.on_download =
      download_hook(std::make_shared<DownloadsInProgress>(), app.launcher(),
                    [&app](std::chrono::milliseconds delay, std::function<void()> task) {
                      app.call_later(delay, std::move(task));
                    });
  window_spec.title_bar_style = shell::TitleBarStyle::kOverlay;
  window_spec.hidden_title = true;
  window_spec.traffic_light_position = shell::Position{18, 22};
  return app.create_window(std::move(window_spec));
}

}  // namespace tarvo::app
