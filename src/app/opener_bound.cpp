/*
 * Times gestures and unasked openings separately, and remembers opened addresses for both. A
 * refusal changes nothing, so repeated asking does not lengthen the wait.
 */
#include "app/opener_bound.hpp"

#include <algorithm>

namespace tarvo::app {

bool OpenerBound::allow(const std::string& address, shell::NavigationCause cause,
                        Clock::time_point now) {
  const bool unasked = cause != shell::NavigationCause::kUserGesture;
  const auto seen = opened_.find(address);
  // Clicked addresses are remembered too, so a page cannot reopen one by itself within five
  // minutes.
  if (unasked && seen != opened_.end() && now - seen->second < kRepeatSpan) return false;
  Last& last = unasked ? last_unasked_ : last_gesture_;
  const auto span = unasked ? Clock::duration(kQuietSpan) : Clock::duration(kGestureSpan);
  if (last.ever && now - last.when < span) return false;
  last = {now, true};
  // A known address just gets a new time and needs no room.
  if (opened_.size() >= kRemembered && seen == opened_.end()) {
    opened_.erase(
        std::min_element(opened_.begin(), opened_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  opened_[address] = now;
  return true;
}

}  // namespace tarvo::app
