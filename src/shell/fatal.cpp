/*
 * Writes fatal reports straight to standard error and, for an exception that escaped a hook, also
 * asks the loop to exit with the fatal status.
 */
#include "shell/fatal.hpp"

#include <cstdio>

namespace tarvo::shell {

void report_error(std::string_view message) {
  // The precision bounds the read, because a string_view need not end in a null.
  std::fprintf(stderr, "tarvo-studios: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

void stop_on_escaped_exception(App& app, std::string_view hook, std::exception_ptr error) noexcept {
  // No allocation here: the exception may well be std::bad_alloc.
  const char* what = "an exception that is not a std::exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    what = exception.what();
  } catch (...) {
  }
  std::fprintf(stderr, "tarvo-studios: unrecoverable error in the %.*s hook: %s\n",
               static_cast<int>(hook.size()), hook.data(), what);
  std::fflush(stderr);
  app.exit(kFatalExitStatus);
}

}  // namespace tarvo::shell
