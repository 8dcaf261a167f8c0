/*
 * Registers the plugin and hooks on the builder, builds the context on a separate thread, joins
 * the two into an application and runs its loop. Failures while creating the context or building
 * the application end the process directly. A failing setup hook runs inside the loop, so it asks
 * the loop to exit with the fatal status instead.
 */
#include "app/startup.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/lifecycle.hpp"
#include "app/setup.hpp"
#include "shell/fatal.hpp"
#include "shell/notification_plugin.hpp"
#include "shell/trace.hpp"

namespace tarvo::app {

namespace {

constexpr char kContextThreadName[] = "gen-app-context";  // at most 15 characters

using shell::report_error;

[[noreturn]] void fatal(const std::string& message) {
  report_error(message);
  std::exit(kFatalExitStatus);
}

// Shared by two threads without a lock: create_context reads the result after pthread_join, which
// also keeps this local object alive for as long as the thread uses it. An empty context means
// that building failed.
struct ContextJob {
  const ContextSources* sources;
  std::optional<shell::Context> context;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  // A thread's entry must not let an exception out: that would end the process unreported.
  shell::Result<shell::Context> context = shell::fail("no context");
  try {
    context = build_context(*job->sources);
  } catch (const std::exception& error) {
    context = shell::fail(error.what());
  }
  if (!context) {
    report_error(std::string("fatal error in thread '") + kContextThreadName +
                 "': " + context.error());
    return nullptr;
  }
  job->context = std::move(*context);
  return nullptr;
}

// Builds the context on its own thread with an explicit 8 MiB stack while this thread waits.
shell::Context create_context(const StartupOptions& options) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The pthread functions return their error number instead of setting errno, so it is kept in a
  // variable. A refused stack size skips the creation and ends in the same message as a failed
  // creation.
  int error = pthread_attr_setstacksize(&attributes, kContextThreadStack);
  ContextJob job{&options.sources, std::nullopt};
  pthread_t thread{};
  if (error == 0) error = options.create_thread(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  }
  pthread_join(thread, nullptr);
  // The thread has already reported the cause by now; this adds the consequence.
  if (!job.context) {
    report_error("the generated application context failed during its creation");
    // Unlike std::exit in fatal, this runs no atexit handlers and no static destructors.
    std::_Exit(kFatalExitStatus);
  }
  return std::move(*job.context);
}

shell::Result<> setup_or_stop(shell::App& app) {
  auto result = setup(app);
  if (!result) {
    // Stop the loop after this event; run_application then returns the fatal status.
    report_error("Failed to setup app: error encountered during setup hook: " + result.error());
    app.exit(kFatalExitStatus);
  }
  return result;
}

}  // namespace

int run_application(shell::Backend& backend, const StartupOptions& options) {
  auto builder = backend.builder();
  builder->add_plugin(std::make_unique<shell::NotificationPlugin>());
  builder->set_setup(setup_or_stop);
  builder->add_window_event_hook(on_window_event);

  shell::Context context = create_context(options);
  shell::trace("context built");

  auto application = builder->build(std::move(context));
  if (!application) fatal("failed to build the application: " + application.error());
  return (*application)->run(on_run_event);
}

void run(shell::Backend& backend) { std::exit(run_application(backend)); }

}  // namespace tarvo::app
