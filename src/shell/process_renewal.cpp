#include "shell/process_renewal.hpp"

namespace tarvo::shell {

bool is_shown(const CommittingPage& page) {
  // 204 and 205 leave the shown page where it is; 304 never reaches a navigation.
  return page.status != 204 && page.status != 205 && !page.is_attachment;
}

bool needs_new_process(const CommittingPage& page) {
  return page.granted && !page.known_to_process && page.method == "GET" && is_shown(page) &&
         !page.is_history_step && !page.is_redirected;
}

bool ProcessRenewals::take(Clock::time_point now) {
  if (renewals_.count(now) >= kRenewals) return false;
  renewals_.add(now);
  return true;
}

}  // namespace tarvo::shell
