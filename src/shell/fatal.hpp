// Fatal errors: what the program writes before it ends with the fatal status, and the
// guard at every place where the platform's C code calls into C++.
#pragma once

#include <exception>
#include <string_view>

#include "shell/shell.hpp"

namespace tarvo::shell {

// Exit status of every fatal error.
inline constexpr int kFatalExitStatus = 101;

// Writes one line to standard error, prefixed with the program's name.
void report_error(std::string_view message);

// Reports an exception that escaped a hook and stops app's loop with the fatal status
// once the current event is handled.
void stop_on_escaped_exception(App& app, std::string_view hook, std::exception_ptr error) noexcept;

// Runs body where GLib or the web engine calls into C++. An exception must never unwind
// into C, and a hook that throws is an unrecoverable error: it is reported and the loop
// stops with the fatal status.
template <typename Body>
void guard_hook(App& app, std::string_view hook, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    stop_on_escaped_exception(app, hook, std::current_exception());
  }
}

// The same for a callback that answers the platform: on_error is the answer after a throw.
template <typename Answer, typename Body>
Answer guard_hook(App& app, std::string_view hook, Answer on_error, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    stop_on_escaped_exception(app, hook, std::current_exception());
  }
  return on_error;
}

}  // namespace tarvo::shell
