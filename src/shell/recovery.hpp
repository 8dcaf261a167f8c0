// How a window comes back after its page's web process died: straight back to where the
// user was, unless it keeps dying, when a notice says so and waits for the user.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "shell/recent_events.hpp"

namespace tarvo::shell {

// Counts deaths of a window's web process: a few in a row are recovered at once; beyond
// that, within the period, the budget is spent and the window rests on the notice: a page
// that dies on every load would otherwise start a new process and ask the studio for ever.
class CrashBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kDeaths = 3;
  static constexpr std::chrono::seconds kPeriod{60};

  // Records a death at now; true while it is one of the first kDeaths - 1 in the period.
  bool reload_at_once(Clock::time_point now);

 private:
  RecentEvents deaths_{kPeriod};
};

// How the splash page starts when it brings the window back.
enum class RecoveryStart {
  kProbe,     // ask the studio at once
  kOffline,   // on the offline notice, retrying at its pace
  kInsecure,  // on the notice that the connection is not secure, retrying likewise
  kCrashed,   // on the notice that the page keeps stopping, asking nothing until the user
              // presses its retry button
};

// Whether uri is one of the shell's own pages (the splash page and its notices).
bool is_shells_own(std::string_view uri);

// The app-local page that brings the window back: the splash page at first_page, told to
// return to the page that was shown; when that was the shell's own page on its way back to
// a page, to that page.
std::string recovery_page(std::string_view first_page, std::string_view shown_uri,
                          RecoveryStart start);

}  // namespace tarvo::shell
