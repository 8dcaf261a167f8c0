#include "shell/gtk/gtk_backend.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "shell/fatal.hpp"
#include "shell/gtk/app_scheme.hpp"
#include "shell/gtk/desktop_identity.hpp"
#include "shell/gtk/downloads/download_tracker.hpp"
#include "shell/gtk/downloads/downloads_panel.hpp"
#include "shell/gtk/downloads/engine_downloads.hpp"
#include "shell/gtk/downloads/transfers.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/launcher.hpp"
#include "shell/gtk/menu_model.hpp"
#include "shell/gtk/spell_checking.hpp"
#include "shell/gtk/website_data.hpp"
#include "shell/notification_plugin.hpp"

namespace tarvo::shell::gtk {

namespace {

struct Hooks {
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  std::vector<WindowEventHook> window_event_hooks;
};

// One GtkApplication: the primary instance runs the loop; launching the program again
// while it runs activates the primary instance, which is the reopen event.
class GtkShellApplication final : public Application, public App {
 public:
  GtkShellApplication(Context context, Hooks hooks)
      : context_(std::move(context)), hooks_(std::move(hooks)) {
    application_ = GRef<GtkApplication>::adopt(new_application(context_.identifier.c_str()));
    // The page's notification operations exist only with the notification plug-in; the
    // program's own notifications always.
    for (const auto& plugin : hooks_.plugins) {
      page_notifications_ = page_notifications_ || plugin->name() == kNotificationPlugin;
    }
    launcher_.use_notifier(&notifier_);
  }

  ~GtkShellApplication() override {
    windows_.clear();
    remove_menu_actions();  // they point into this object
    g_signal_handlers_disconnect_by_data(application_.get(), this);
  }

  int run(RunEventHook on_run_event) override {
    on_run_event_ = std::move(on_run_event);
    GApplication* app = G_APPLICATION(application_.get());
    g_signal_connect(app, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), this);
    // The session's quit request: an ordinary quit.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      signal_sources_.push_back(g_unix_signal_add(signal, on_quit_signal, this));
    }
    // No arguments reach GTK: the program takes no options and opens no files.
    const int status = g_application_run(app, 0, nullptr);
    for (const guint source : signal_sources_) g_source_remove(source);
    windows_.clear();
    return exit_status_ != 0 ? exit_status_ : status;
  }

  Result<> create_window(WindowSpec window_spec) override {
    if (windows_.contains(window_spec.label)) {
      return fail("a window with label \"" + window_spec.label + "\" already exists");
    }
    const std::string label = window_spec.label;
    GtkShellWindow::Wiring wiring{
        *this, application_.get(), web_context_.get(),
        // Without the global page interface, pages get only the scripts for every frame.
        context_.settings.global_page_api ? std::span<const PageScript>(context_.page_scripts)
                                          : std::span<const PageScript>(frame_scripts_),
        PageChannel::Services{context_, *this, launcher_entry_,
                              page_notifications_ ? &notifier_ : nullptr},
        hooks_.window_event_hooks,
        [this](const std::string& destroyed) { windows_.erase(destroyed); },
        [this](const std::string& closed) { on_page_closed(closed); },
        [this](const std::string&) { pages_let_go_.clear(); }};
    wiring.downloads_panel = downloads_panel_.get();
    const auto [window, created] =
        windows_.emplace(label, GtkShellWindow::create(std::move(window_spec), std::move(wiring)));
    enable_spell_checking_on_first_field(web_context_.get(), window->second->web_view());
    // The downloads a quit or a crash cut short carry on, told to the first window.
    if (!resumed_) {
      resumed_ = true;
      GtkShellWindow* first = window->second.get();
      transfers_.resume_pending(first->web_view(), first->download_hook(),
                                first->navigation_hook());
    }
    return {};
  }

  Launcher& launcher() override { return launcher_; }

  Window* window(std::string_view label) override {
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  void exit(int status) override {
    exit_status_ = status;
    g_application_quit(G_APPLICATION(application_.get()));
  }

  void call_later(std::chrono::milliseconds delay, std::function<void()> task) override {
    struct Later {
      GtkShellApplication* app;
      std::function<void()> task;
    };
    const auto run = [](gpointer data) -> gboolean {
      auto* later = static_cast<Later*>(data);
      guard_hook(*later->app, "timer", later->task);
      return G_SOURCE_REMOVE;
    };
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run,
                       new Later{this, std::move(task)},
                       [](gpointer data) { delete static_cast<Later*>(data); });
  }

  void prepare_connection(std::string_view host) override {
    webkit_web_context_prefetch_dns(web_context_.get(), std::string(host).c_str());
  }

  Result<> install_menu_bar(const MenuBar& menu_bar) override {
    auto rendered = render_menu_bar(menu_bar, context_.product_name());
    if (!rendered) return fail(rendered.error());
    GtkApplication* app = application_.get();
    remove_menu_actions();
    for (auto& action : rendered->actions) {
      auto& bound = menu_actions_.emplace_back(new BoundAction{this, std::move(action), {}});
      bound->simple =
          GRef<GSimpleAction>::adopt(g_simple_action_new(bound->action.name.c_str(), nullptr));
      GSimpleAction* simple = bound->simple.get();
      g_simple_action_set_enabled(simple, bound->action.enabled);
      g_signal_connect(simple, "activate", G_CALLBACK(on_menu_action), bound.get());
      g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(simple));
      const std::string detailed = "app." + bound->action.name;
      const char* no_accelerators[] = {nullptr};
      const char* accelerators[] = {bound->action.accelerator.c_str(), nullptr};
      gtk_application_set_accels_for_action(
          app, detailed.c_str(),
          bound->action.accelerator.empty() ? no_accelerators : accelerators);
    }
    // The shortcuts are the menu's: GTK runs them before the page sees the key. The edit
    // items run the engine's editing commands, so the page's fields behave as usual.
    gtk_application_set_menubar(app, G_MENU_MODEL(rendered->model.get()));
    return {};
  }

  void set_menu_command_handler(MenuCommandHook handler) override {
    menu_handler_ = std::move(handler);
  }

 private:
  struct BoundAction {
    GtkShellApplication* self;
    MenuAction action;
    GRef<GSimpleAction> simple;
  };

  // Whoever still holds an action (the bus export may) can no longer reach this object.
  void remove_menu_actions() {
    for (const auto& bound : menu_actions_) {
      g_action_map_remove_action(G_ACTION_MAP(application_.get()), bound->action.name.c_str());
      g_signal_handlers_disconnect_by_data(bound->simple.get(), bound.get());
    }
    menu_actions_.clear();
  }

  static void on_menu_action(GSimpleAction*, GVariant*, gpointer data) {
    const auto* bound = static_cast<const BoundAction*>(data);
    GtkShellApplication* self = bound->self;
    guard_hook(*self, "menu", [&] {
      if (const auto* custom = std::get_if<CustomEntry>(&bound->action.entry)) {
        if (self->menu_handler_) self->menu_handler_(*self, custom->identifier);
      } else {
        self->perform(std::get<StandardItem>(bound->action.entry));
      }
    });
  }

  // The platform's own part of the menu bar.
  void perform(StandardItem item) {
    switch (item) {
      case StandardItem::kAbout:
        show_about();
        return;
      case StandardItem::kHide:
        for (const auto& [label, window] : windows_) window->hide_as_closed();
        return;
      case StandardItem::kQuit:
        request_quit();
        return;
      default:
        if (GtkShellWindow* focused = focused_window()) focused->perform(item);
        return;
    }
  }

  // The window that has, or last had, the keyboard focus, if it is on the screen.
  GtkShellWindow* focused_window() const {
    GtkWindow* active = gtk_application_get_active_window(application_.get());
    for (const auto& [label, window] : windows_) {
      if (window->widget() == GTK_WIDGET(active) && window->is_visible()) return window.get();
    }
    return nullptr;
  }

  void show_about() {
    GtkWindow* parent = nullptr;
    if (GtkShellWindow* focused = focused_window()) parent = GTK_WINDOW(focused->widget());
    const std::string& name = context_.product_name();
    const std::string version = context_.version().to_string();
    const std::string title = "Acerca de " + name;
    // The logo is the window icon set at start-up.
    gtk_show_about_dialog(parent, "program-name", name.c_str(), "version", version.c_str(), "title",
                          title.c_str(), nullptr);
  }

  // Quit asks every page first: a page with a beforeunload handler has the user asked
  // whether to quit, and the program ends once every page has let go; staying with any
  // page cancels the quit. The engine lets go of a page whose web process does not
  // answer, so a stuck page does not hold Quit up.
  void request_quit() {
    if (windows_.empty()) return quit_now();
    for (const auto& [label, window] : windows_) window->ask_page_to_close();
  }

  void on_page_closed(const std::string& label) {
    pages_let_go_.insert(label);
    for (const auto& [open_label, window] : windows_) {
      if (!pages_let_go_.contains(open_label)) return;
    }
    quit_now();
  }

  void quit_now() { g_application_quit(G_APPLICATION(application_.get())); }

  static void on_startup(GApplication*, gpointer data) {
    auto* self = static_cast<GtkShellApplication*>(data);
    guard_hook(*self, "setup", [self] { self->start(); });
  }

  static void on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkShellApplication*>(data);
    guard_hook(*self, "run-event", [self] { self->reopen(); });
  }

  static void on_shutdown(GApplication*, gpointer data) {
    auto* self = static_cast<GtkShellApplication*>(data);
    guard_hook(*self, "run-event", [self] {
      self->transfers_.quit();        // kept, to carry on at the next launch
      self->launcher_entry_.clear();  // downloads cut short by the quit
      if (self->on_run_event_) self->on_run_event_(*self, {RunEvent::Kind::kExit});
    });
  }

  // Each download is followed by the hook of the window whose page started it.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<GtkShellApplication*>(data);
    const bool followed = guard_hook(*self, "download", false, [&] {
      WebKitWebView* view = webkit_download_get_web_view(download);
      DownloadHook hook;
      NavigationHook navigation;
      bool user_active = false;
      for (const auto& [label, window] : self->windows_) {
        if (window->web_view() != view) continue;
        hook = window->download_hook();
        navigation = window->navigation_hook();
        user_active = window->acting_for_user();
      }
      Transfers* transfers = hook ? &self->transfers_ : nullptr;
      track_download(download, std::move(hook), std::move(navigation), user_active, *self,
                     ++self->downloads_started_, self->launcher_entry_, *self->engine_downloads_,
                     transfers);
      return true;
    });
    if (!followed) webkit_download_cancel(download);  // never saved unsupervised
  }

  static gboolean on_quit_signal(gpointer data) {
    auto* self = static_cast<GtkShellApplication*>(data);
    g_application_quit(G_APPLICATION(self->application_.get()));
    return G_SOURCE_CONTINUE;
  }

  // The ready event: the shell's own parts, then the setup hook, then the run-event hook.
  void start() {
    set_default_icon();
    // One page process for the window, from the splash page to the studio's page. This is
    // the engine's default, pinned here: a process per site starts a second process just as
    // the studio's page is asked for, which delayed its first request by ~300 ms when
    // measured. The window shows only the program's page, the studio's pages and the few
    // sites the studio's own pages need (sign-in, payment); other sites open in the browser.
    auto website_data = GRef<WebKitWebsiteDataManager>::adopt(
        new_website_data_manager(context_.identifier, context_.package.package_name));
    web_context_ = GRef<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", website_data.get(),
                     "process-swap-on-cross-site-navigation-enabled", FALSE, nullptr)));
    register_app_scheme(web_context_.get(), context_, *this);
    // The application's own session-bus connection: none when there is no session bus.
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()));
    launcher_.use_bus(bus);
    launcher_entry_.use_bus(bus);
    engine_downloads_ = EngineDownloads::create(download_list_, launcher_);
    downloads_panel_ = std::make_unique<DownloadsPanel>(download_list_);
    g_signal_connect(web_context_.get(), "download-started", G_CALLBACK(on_download_started), this);
    transfers_.use_web_context(web_context_.get());

    if (hooks_.setup) {
      const auto result = hooks_.setup(*this);
      if (!result || exit_status_ != 0) return;
    }
    guard_hook(*this, "run-event", [this] {
      if (on_run_event_) on_run_event_(*this, {RunEvent::Kind::kReady});
    });
  }

  void reopen() {
    // The first activation is the launch itself; later ones come from launching again.
    if (!std::exchange(launched_, true)) return;
    bool any_visible = false;
    for (const auto& [label, window] : windows_) any_visible = any_visible || window->is_visible();
    if (on_run_event_) on_run_event_(*this, {RunEvent::Kind::kReopen, any_visible});
  }

  void set_default_icon() {
    // Installed, the theme has the application's icon in every size; otherwise the
    // embedded 32 x 32 stands in.
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), context_.identifier.c_str())) {
      gtk_window_set_default_icon_name(context_.identifier.c_str());
      return;
    }
    const auto& pixels = context_.icon.rgba;
    if (pixels.size() != Icon::kSize * Icon::kSize * 4) return;
    GBytes* bytes = g_bytes_new_static(pixels.data(), pixels.size());
    auto icon = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, Icon::kSize, Icon::kSize, Icon::kSize * 4));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(icon.get());
  }

  Context context_;
  Hooks hooks_;
  RunEventHook on_run_event_;
  GRef<GtkApplication> application_;
  GRef<WebKitWebContext> web_context_;
  Notifier notifier_{context_.identifier};
  const std::vector<PageScript> frame_scripts_ = [this] {
    std::vector<PageScript> scripts;
    std::ranges::copy_if(context_.page_scripts, std::back_inserter(scripts),
                         [](const PageScript& script) { return script.all_frames; });
    return scripts;
  }();
  XdgLauncher launcher_;
  std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows_;
  std::vector<guint> signal_sources_;
  MenuCommandHook menu_handler_;
  std::vector<std::unique_ptr<BoundAction>> menu_actions_;
  std::set<std::string, std::less<>> pages_let_go_;
  bool page_notifications_ = false;
  std::uint64_t downloads_started_ = 0;
  LauncherEntry launcher_entry_{context_.identifier};
  // The downloads panel's list, fed by the engine's transfers; the windows show it.
  downloads::DownloadList download_list_;
  std::shared_ptr<EngineDownloads> engine_downloads_;
  std::unique_ptr<DownloadsPanel> downloads_panel_;
  // The downloads whose bytes the shell carries itself; they feed the same list.
  Transfers transfers_{*this, launcher_entry_, download_list_, context_.identifier,
                       downloads_started_};
  bool resumed_ = false;
  int exit_status_ = 0;
  bool launched_ = false;
};

std::string display_name() {
  const char* name = gdk_get_display_arg_name();
  if (name == nullptr) name = g_getenv("WAYLAND_DISPLAY");
  if (name == nullptr) name = g_getenv("DISPLAY");
  return name != nullptr ? name : "neither DISPLAY nor WAYLAND_DISPLAY is set";
}

class GtkShellBuilder final : public Builder {
 public:
  void add_plugin(std::unique_ptr<Plugin> plugin) override {
    hooks_.plugins.push_back(std::move(plugin));
  }
  void set_setup(SetupHook setup) override { hooks_.setup = std::move(setup); }
  void add_window_event_hook(WindowEventHook hook) override {
    hooks_.window_event_hooks.push_back(std::move(hook));
  }

  Result<std::unique_ptr<Application>> build(Context context) override {
    // No argv reaches GLib, so name the program here: the window class goes by it, as did
    // the web engine's data folders of earlier versions (website_data.hpp).
    g_set_prgname(context.package.package_name.c_str());
    g_set_application_name(context.product_name().c_str());
    // Opened here, so that a missing window system fails the build with a message of our
    // own; left to GtkApplication, GTK would end the process itself with status 1.
    take_activation_token();
    if (!gtk_init_check(nullptr, nullptr))
      return fail("cannot open the display: " + display_name());
    use_activation_token(gdk_display_get_default());
    // The window's X11 class (set after GTK's start, which sets its own): desktops find
    // the program's entry, its name and icon, by it. Wayland: name_after_application.
    gdk_set_program_class(context.identifier.c_str());
    for (const auto& plugin : hooks_.plugins) {
      if (auto result = plugin->initialize(context); !result) {
        return fail("plug-in " + std::string(plugin->name()) + ": " + result.error());
      }
    }
    return std::make_unique<GtkShellApplication>(std::move(context), std::move(hooks_));
  }

 private:
  Hooks hooks_;
};

class GtkBackend final : public Backend {
 public:
  std::unique_ptr<Builder> builder() override { return std::make_unique<GtkShellBuilder>(); }
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace tarvo::shell::gtk
