// How often something happened lately: the times of the events within a period, the older
// ones forgotten.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace tarvo::shell {

class RecentEvents {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RecentEvents(Clock::duration period) : period_(period) {}

  void add(Clock::time_point now);
  // How many happened within the period up to now.
  std::size_t count(Clock::time_point now);

 private:
  Clock::duration period_;
  std::deque<Clock::time_point> times_;  // oldest first
};

}  // namespace tarvo::shell
