// A recording stand-in for the platform shell: it keeps what the program asks of it,
// lets a test play window and run events, and can be told to fail where the real one can.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace tarvo::fakes {

// Everything the fake saw, in order, shared by the builder, the application and windows.
struct ShellLog {
  std::vector<std::string> calls;                  // "hide main", "ready", ...
  std::vector<shell::WindowSpec> created_windows;  // as the program described them
  std::vector<std::string> opened;                 // URLs handed to the opener
  std::vector<std::string> revealed;               // paths shown in the file manager
  std::size_t reveals = 0;                         // requests to show them
  std::vector<std::function<void()>> later;        // tasks the program asked to run later
  std::vector<shell::Notice> notices;              // notifications of the program's own
  std::optional<shell::MenuBar> menu_bar;          // as installed
  int plugins = 0;
  bool built = false;
};

// Records what would be opened outside; fails like a missing opener when told to.
class FakeLauncher final : public shell::Launcher {
 public:
  explicit FakeLauncher(ShellLog& log) : log_(log) {}
  shell::Result<> open_external(const std::string& url) override {
    log_.opened.push_back(url);
    if (missing_opener) return shell::fail("xdg-open: not found");
    return {};
  }
  shell::Result<> reveal(const std::vector<std::string>& paths) override {
    log_.revealed.insert(log_.revealed.end(), paths.begin(), paths.end());
    ++log_.reveals;
    if (missing_opener) return shell::fail("no file manager");
    return {};
  }
  std::string downloads_folder() override { return downloads; }
  shell::Result<> notify(shell::Notice notice) override {
    log_.notices.push_back(std::move(notice));
    return {};
  }
  bool missing_opener = false;
  std::string downloads;  // empty: the platform names none

 private:
  ShellLog& log_;
};

class FakeWindow final : public shell::Window {
 public:
  FakeWindow(std::string label, ShellLog& log) : label_(std::move(label)), log_(log) {}
  const std::string& label() const override { return label_; }
  shell::Result<> hide() override { return record("hide"); }
  shell::Result<> show() override { return record("show"); }
  shell::Result<> focus() override { return record("focus"); }
  shell::Result<> eval(std::string_view script) override {
    return record("eval " + std::string(script));
  }
  bool fail_requests = false;

 private:
  shell::Result<> record(const std::string& what) {
    log_.calls.push_back(what + " " + label_);
    if (fail_requests) return shell::fail("window gone");
    return {};
  }
  std::string label_;
  ShellLog& log_;
};

// What the fake's run loop does after the ready event.
struct Script {
  std::vector<std::string> preexisting_windows;  // labels taken before setup runs
  std::vector<shell::RunEvent> run_events;       // delivered after ready
  std::vector<std::string> close_requests;       // labels, delivered after ready
  std::vector<std::string> menu_commands;        // delivered after the close requests
  std::string menu_bar_error;                    // when set, install_menu_bar fails with it
};

class FakeApp final : public shell::Application, public shell::App {
 public:
  FakeApp(ShellLog& log, FakeLauncher& launcher, Script script, shell::SetupHook setup,
          std::vector<shell::WindowEventHook> window_hooks)
      : log_(log),
        launcher_(launcher),
        script_(std::move(script)),
        setup_(std::move(setup)),
        window_hooks_(std::move(window_hooks)) {
    for (const auto& label : script_.preexisting_windows) add_window(label);
  }

  int run(shell::RunEventHook on_run_event) override {
    if (setup_ && (!setup_(*this) || exit_status_)) return exit_status_.value_or(0);
    on_run_event(*this, {shell::RunEvent::Kind::kReady});
    log_.calls.push_back("ready");
    for (const auto& label : script_.close_requests) {
      shell::WindowEvent event(shell::WindowEvent::Kind::kCloseRequested);
      FakeWindow* target = windows_.at(label).get();
      for (const auto& hook : window_hooks_) hook(*target, event);
      log_.calls.push_back(std::string(event.close_prevented() ? "kept " : "closed ") + label);
      if (!event.close_prevented()) windows_.erase(label);
    }
    for (const auto& command : script_.menu_commands) {
      if (menu_handler_) menu_handler_(*this, command);
    }
    for (const auto& event : script_.run_events) on_run_event(*this, event);
    return exit_status_.value_or(0);
  }

  shell::Result<> create_window(shell::WindowSpec window_spec) override {
    if (windows_.contains(window_spec.label))
      return shell::fail("label \"" + window_spec.label + "\" is taken");
    log_.calls.push_back("create window " + window_spec.label);
    add_window(window_spec.label);
    log_.created_windows.push_back(std::move(window_spec));
    return {};
  }

  shell::Window* window(std::string_view label) override {
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  shell::Launcher& launcher() override { return launcher_; }

  shell::Result<> install_menu_bar(const shell::MenuBar& menu_bar) override {
    if (!script_.menu_bar_error.empty()) return shell::fail(script_.menu_bar_error);
    log_.calls.push_back("install menu bar");
    log_.menu_bar = menu_bar;
    return {};
  }

  void call_later(std::chrono::milliseconds, std::function<void()> task) override {
    log_.later.push_back(std::move(task));
  }
  void prepare_connection(std::string_view host) override {
    log_.calls.push_back("prepare connection " + std::string(host));
  }

  void set_menu_command_handler(shell::MenuCommandHook handler) override {
    log_.calls.push_back("set menu command handler");
    menu_handler_ = std::move(handler);
  }

  FakeWindow* fake_window(const std::string& label) { return windows_.at(label).get(); }

  void exit(int status) override {
    log_.calls.push_back("exit " + std::to_string(status));
    exit_status_ = status;
  }

 private:
  void add_window(const std::string& label) {
    windows_.emplace(label, std::make_unique<FakeWindow>(label, log_));
  }

  ShellLog& log_;
  FakeLauncher& launcher_;
  Script script_;
  shell::SetupHook setup_;
  std::vector<shell::WindowEventHook> window_hooks_;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
  shell::MenuCommandHook menu_handler_;
  std::optional<int> exit_status_;
};

class FakeBuilder final : public shell::Builder {
 public:
  FakeBuilder(ShellLog& log, FakeLauncher& launcher, Script script,
              std::optional<std::string> build_error, bool abort_on_build)
      : log_(log),
        launcher_(launcher),
        script_(std::move(script)),
        build_error_(std::move(build_error)),
        abort_on_build_(abort_on_build) {}

  void add_plugin(std::unique_ptr<shell::Plugin>) override { ++log_.plugins; }
  void set_setup(shell::SetupHook setup) override { setup_ = std::move(setup); }
  void add_window_event_hook(shell::WindowEventHook hook) override {
    window_hooks_.push_back(std::move(hook));
  }
  shell::Result<std::unique_ptr<shell::Application>> build(shell::Context) override {
    if (abort_on_build_) std::abort();  // a test that must never get this far
    if (build_error_) return shell::fail(*build_error_);
    log_.built = true;
    return std::make_unique<FakeApp>(log_, launcher_, script_, setup_, window_hooks_);
  }

 private:
  ShellLog& log_;
  FakeLauncher& launcher_;
  Script script_;
  std::optional<std::string> build_error_;
  bool abort_on_build_;
  shell::SetupHook setup_;
  std::vector<shell::WindowEventHook> window_hooks_;
};

class FakeBackend final : public shell::Backend {
 public:
  ShellLog log;
  FakeLauncher launcher{log};  // outlives the application, as hooks may
  Script script;
  std::optional<std::string> build_error;
  bool abort_on_build = false;

  std::unique_ptr<shell::Builder> builder() override {
    return std::make_unique<FakeBuilder>(log, launcher, script, build_error, abort_on_build);
  }
};

}  // namespace tarvo::fakes
