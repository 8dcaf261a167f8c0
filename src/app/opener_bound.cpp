#include "app/opener_bound.hpp"

#include <algorithm>

namespace tarvo::app {

bool OpenerBound::allow(const std::string& address, shell::NavigationCause cause,
                        Clock::time_point now) {
  const bool unasked = cause != shell::NavigationCause::kUserGesture;
  const auto seen = opened_.find(address);
  const auto repeat = unasked ? kRepeatSpan : kGestureRepeatSpan;
  if (seen != opened_.end() && now - seen->second < repeat) return false;
  if (unasked && opened_unasked_ && now - last_unasked_ < kQuietSpan) return false;
  if (unasked) {
    last_unasked_ = now;
    opened_unasked_ = true;
  }
  if (opened_.size() >= kRemembered && seen == opened_.end()) {
    opened_.erase(
        std::min_element(opened_.begin(), opened_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  opened_[address] = now;
  return true;
}

}  // namespace tarvo::app
