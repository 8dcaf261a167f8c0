// The user's own input to the window, as the toolkit delivered it: a page can script clicks
// but cannot make one of these. Like a browser's transient activation, input lets the page
// act on the user's behalf for a few seconds, here to have the shell save the files of
// download links it clicks ("download all" of a project's stems), up to a generous bound
// that more input while it lasts does not refill, so that a page cannot turn a click, or a
// few words typed, into a flood.
#pragma once

#include <chrono>

namespace tarvo::shell {

class UserActivation {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after an input the page still acts on it.
  static constexpr std::chrono::seconds kLifetime{5};
  // Download links the page may have saved on one lease of the user's input: a project's
  // stems, and then some.
  static constexpr int kLinksPerInput = 100;

  void input(Clock::time_point now);
  // Whether the latest input is recent enough for the page to act on it.
  bool active(Clock::time_point now) const;
  // Takes one download link from the latest input's allowance; false when it is spent or
  // has expired, or there has been no input.
  bool take_link(Clock::time_point now);

 private:
  Clock::time_point last_input_{};
  bool any_input_ = false;
  int links_left_ = 0;
};

}  // namespace tarvo::shell
