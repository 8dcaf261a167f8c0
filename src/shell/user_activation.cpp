#include "shell/user_activation.hpp"

namespace tarvo::shell {

void UserActivation::input(Clock::time_point now) {
  // A new allowance only once the last one has lapsed: typing, or a key held down, keeps
  // the page acting on the user's behalf, but does not refill it.
  if (!active(now)) links_left_ = kLinksPerInput;
  last_input_ = now;
  any_input_ = true;
}

bool UserActivation::active(Clock::time_point now) const {
  return any_input_ && now - last_input_ <= kLifetime;
}

bool UserActivation::take_link(Clock::time_point now) {
  if (!active(now) || links_left_ == 0) return false;
  --links_left_;
  return true;
}

}  // namespace tarvo::shell
