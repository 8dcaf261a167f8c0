// How often pages may start the user's default application. A page acting on the user's
// click opens one address per moment (a click handler asking twenty times opens one); a
// page on its own (a script at load, a frame, a timer) opens at most one address every few
// seconds, and the same address it asks for again and again is opened once. So a loop
// cannot fill the desktop with browser windows, while one late window.open after an
// asynchronous step (a payment page opened once a fetch answers) still opens.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "shell/shell.hpp"

namespace tarvo::app {

class OpenerBound {
 public:
  using Clock = std::chrono::steady_clock;
  // Without the user's gesture: one opening per this long; with it, one per a moment.
  static constexpr std::chrono::seconds kQuietSpan{3};
  static constexpr std::chrono::seconds kGestureSpan{1};
  // A page on its own asking for the same address again within this long does not open
  // it again; the user's own click on a link whose page they closed does.
  static constexpr std::chrono::minutes kRepeatSpan{5};
  // Addresses remembered at most; the oldest go first.
  static constexpr std::size_t kRemembered = 64;

  // Whether address may be opened now, counting it as opened when it may.
  bool allow(const std::string& address, shell::NavigationCause cause, Clock::time_point now);

 private:
  std::map<std::string, Clock::time_point> opened_;  // address -> when
  struct Last {
    Clock::time_point when{};
    bool ever = false;
  };
  Last last_unasked_;
  Last last_gesture_;
};

}  // namespace tarvo::app
