// From process entry to the running application and on to process exit.
#pragma once

#include <pthread.h>

#include "app/context_builder.hpp"
#include "shell/fatal.hpp"
#include "shell/shell.hpp"

namespace tarvo::app {

// Exit status of every fatal error.
inline constexpr int kFatalExitStatus = shell::kFatalExitStatus;
// Stack of the thread that builds the application context.
inline constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;

using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct StartupOptions {
  ContextSources sources = embedded_sources();
  ThreadCreate create_thread = pthread_create;
};

// Assembles the application on backend and runs its loop; returns the loop's exit status.
// A fatal error before the loop runs ends the process with status 101 and never returns.
int run_application(shell::Backend& backend, const StartupOptions& options = {});

// The program: runs the application and ends the process with its exit status.
[[noreturn]] void run(shell::Backend& backend);

}  // namespace tarvo::app
