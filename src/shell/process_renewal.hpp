// When the window starts its page process anew, so that a granted origin may post
// notifications. The engine tells a page process which origins may post as it starts, and
// never after: an origin that only a pattern with a wildcard grants (a studio subdomain),
// first reached inside a running process, would read "denied" there. The window then
// shows that page in a new process, which is told of it.
#pragma once

#include <chrono>
#include <string_view>

#include "shell/recent_events.hpp"

namespace tarvo::shell {

// The page about to be shown in the window's top frame.
struct CommittingPage {
  bool granted;           // its origin may post notifications
  bool known_to_process;  // the running page process was told so as it started
  std::string_view method;
  int status;            // the HTTP status of its answer
  bool is_attachment;    // the answer asks to be saved, not shown
  bool is_history_step;  // back, forward or reload: a new load would add a history entry
  bool is_redirected;    // reached through a server's redirect
};

// Whether the answer is shown in the window, rather than leaving the page where it is or
// being saved.
bool is_shown(const CommittingPage& page);

// Whether the page needs a new process: only a plain GET can be asked for twice (the
// answer is dropped and the page loaded anew), and not one a redirect led to (its address
// may work once only: a sign-in's return with a one-time code); only a page that is shown
// needs it, and only a new history entry can be loaded anew without changing the history.
bool needs_new_process(const CommittingPage& page);

// A page could send the window through one new granted origin after another, and each
// would start a process: beyond a few a minute, the page is shown in the running process,
// where it reads "denied".
class ProcessRenewals {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kRenewals = 3;
  static constexpr std::chrono::seconds kPeriod{60};

  // Records a renewal at now, when one is still allowed.
  bool take(Clock::time_point now);

 private:
  RecentEvents renewals_{kPeriod};
};

}  // namespace tarvo::shell
