// Start-up milestones on request: with TARVO_TRACE set (to anything but "" or "0"), each
// milestone goes to stderr as "tarvo-trace <monotonic seconds> <milestone>". The clock is
// CLOCK_MONOTONIC, the one other programs read too, so a launcher can set the lines
// against its own launch time.
#pragma once

#include <string_view>

namespace tarvo::shell {

bool tracing();
void trace(std::string_view milestone);

}  // namespace tarvo::shell
