/*
 * Appends event times and drops expired ones only when counting; one exactly a period old still
 * counts.
 */
#include "shell/recent_events.hpp"

namespace tarvo::shell {

void RecentEvents::add(Clock::time_point now) { times_.push_back(now); }

std::size_t RecentEvents::count(Clock::time_point now) {
  while (!times_.empty() && now - times_.front() > period_) times_.pop_front();
  return times_.size();
}

}  // namespace tarvo::shell
