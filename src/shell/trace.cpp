/*
 * Writes timestamped milestones to stderr when an environment variable asks for them; the variable
 * is read at the first call and the answer kept for the life of the process.
 */
#include "shell/trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tarvo::shell {

bool tracing() {
  static const bool on = [] {
    const char* value = std::getenv("TARVO_TRACE");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
  }();
  return on;
}

void trace(std::string_view milestone) {
  if (!tracing()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "tarvo-trace %lld.%06ld %.*s\n", static_cast<long long>(now.tv_sec),
               now.tv_nsec / 1000, static_cast<int>(milestone.size()), milestone.data());
}

}  // namespace tarvo::shell
