// The seam between the program and the platform's window-and-webview shell. The program
// is written against these interfaces only; each platform implements them in its own
// folder (shell/gtk today), and the tests implement them with a recording fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/download_event.hpp"
#include "shell/context.hpp"
#include "shell/menu.hpp"
#include "shell/result.hpp"
#include "url/url.hpp"

namespace tarvo::shell {

struct Size {
  int width = 0;
  int height = 0;
};

struct Position {
  double x = 0;
  double y = 0;
};

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
};

enum class TitleBarStyle { kVisible, kOverlay };

// What made the page ask, as the engine tells it (page script cannot make up a gesture).
enum class NavigationCause {
  kPage,         // the page on its own: a script, a frame, a redirect, a timer
  kUserGesture,  // the page acting on the user's click or key press
  kDownload,     // the address that finally answered a download: only judged, never opened
};

// Asked before every navigation of the web view, frames included: true lets it go ahead.
// A navigation to a URL that does not parse is refused without asking.
using NavigationHook = std::function<bool(const url::Url&, NavigationCause)>;
// Told when a page wants a new window, by a link or form target or by script. The shell
// never opens one; a request whose URL does not parse is dropped without telling.
using NewWindowHook = std::function<void(const url::Url&, NavigationCause)>;

// Everything needed to create a window with a web view.
struct WindowSpec {
  std::string label;
  std::string first_page;  // an app-local path such as "index.html"
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  std::optional<Color> background;  // window and web view
  std::string init_script;          // top-level frame, document start, every document
  // The origin the window's pages come from: judged for notifications before the first
  // page, so that its pages read their permission from their first script.
  std::string target_origin;
  NavigationHook on_navigation;  // unset: every navigation goes ahead
  NewWindowHook on_new_window;   // unset: new-window requests are refused silently
  DownloadHook on_download;      // unset: downloads go where the shell proposes
  // Comes back, per user, with the size, maximised state, place and page zoom it had when
  // last hidden or quit; inner_size is then the first run's size.
  bool remember_state = false;
  // Window features of macOS; platforms without them keep standard decorations.
  TitleBarStyle title_bar_style = TitleBarStyle::kVisible;
  bool hidden_title = false;
  std::optional<Position> traffic_light_position;
};

// A window of the application, found again by its label.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Takes the window off the screen; its page stays alive.
  virtual Result<> hide() = 0;
  // Makes the window visible and puts it in front.
  virtual Result<> show() = 0;
  // Gives the window the keyboard focus; only a visible, unminimised window takes it.
  virtual Result<> focus() = 0;
  // Queues script for evaluation in the current page; neither waits nor reports its result.
  virtual Result<> eval(std::string_view script) = 0;
};

// A desktop notification of the program's own (a page's go through the page interface).
struct Notice {
  std::string title;
  std::string body;  // plain text
  // Run on the main thread when the user activates the notification; unset: nothing.
  std::function<void()> on_activated;
  // What activating it does, in a word, where the desktop shows it as a button.
  std::string action_label = "Mostrar";
};

// The user's desktop: default applications, the file manager, the Downloads folder and
// the notification service.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the platform's opener (xdg-open on Linux) with url as its one argument, through
  // no shell, with the standard streams inherited; never waits for it. Fails only when it
  // cannot be started.
  virtual Result<> open_external(const std::string& url) = 0;
  // Shows the files selected in the file manager, in one request; never waits for it.
  virtual Result<> reveal(const std::vector<std::string>& paths) = 0;
  // The user's Downloads folder, or empty when the platform names none.
  virtual std::string downloads_folder() = 0;
  // Posts the notice under the application's identity; never waits for the service. Fails
  // only when it cannot be queued; a service that is missing or fails is not reported.
  virtual Result<> notify(Notice notice) = 0;
};

class App;

// Told the identifier of each activated custom entry of the menu bar.
using MenuCommandHook = std::function<void(App&, std::string command)>;

// The running application, as hooks see it.
class App {
 public:
  virtual ~App() = default;
  // Lives as long as the application.
  virtual Launcher& launcher() = 0;
  // Fails when the window cannot be created, for example when the label is taken.
  virtual Result<> create_window(WindowSpec window_spec) = 0;
  virtual Window* window(std::string_view label) = 0;
  // Shows menu_bar as the application's one menu bar, in place of the one present. Fails,
  // leaving the present one, when the platform cannot show one of its entries.
  virtual Result<> install_menu_bar(const MenuBar& menu_bar) = 0;
  // Readies the way to host before the first page asks for it: looks its name up and gets
  // the engine's network side going, so that a page's first request need not wait for them.
  virtual void prepare_connection(std::string_view host) = 0;
  // Replaces the handler of the menu bar's custom entries.
  virtual void set_menu_command_handler(MenuCommandHook handler) = 0;
  // Runs task once on the main thread after delay, as long as the application runs.
  virtual void call_later(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Stops the run loop once the current event is handled; run() then returns status.
  virtual void exit(int status) = 0;
};

class WindowEvent {
 public:
  enum class Kind { kCloseRequested, kDestroyed };
  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // For kCloseRequested: keep the window open.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  bool close_prevented_ = false;
};

struct RunEvent {
  enum class Kind { kReady, kReopen, kExit };
  Kind kind;
  bool has_visible_windows = false;  // for kReopen
};

using SetupHook = std::function<Result<>(App&)>;
using WindowEventHook = std::function<void(Window&, WindowEvent&)>;
using RunEventHook = std::function<void(App&, const RunEvent&)>;

// A unit of shell functionality that the application registers before it is built.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called while the application is built; a failure fails the build.
  virtual Result<> initialize(const Context& context) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the loop on the calling thread, which must be the main thread. At the ready
  // event the setup hook runs once; if it stopped the application, the run hook never
  // sees the ready event. Returns the status given to App::exit, or 0.
  virtual int run(RunEventHook on_run_event) = 0;
};

class Builder {
 public:
  virtual ~Builder() = default;
  virtual void add_plugin(std::unique_ptr<Plugin> plugin) = 0;
  virtual void set_setup(SetupHook setup) = 0;
  virtual void add_window_event_hook(WindowEventHook hook) = 0;
  virtual Result<std::unique_ptr<Application>> build(Context context) = 0;
};

// The platform: where builders come from.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::unique_ptr<Builder> builder() = 0;
};

}  // namespace tarvo::shell
