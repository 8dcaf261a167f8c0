// How often pages may start the user's default application. A page acting on the user's
// click opens what the user asked for; a page on its own (a script at load, a frame, a
// timer) opens at most one address every few seconds. Either way an address asked for
// again and again is opened once, so a loop cannot fill the desktop with browser windows,
// while one late window.open after an asynchronous step (a payment page opened once a
// fetch answers) still opens.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "shell/shell.hpp"

namespace tarvo::app {

class OpenerBound {
 public:
  using Clock = std::chrono::steady_clock;
  // Without the user's gesture: one opening per this long.
  static constexpr std::chrono::seconds kQuietSpan{3};
  // The same address again within this long is not opened again; after the user's own
  // gesture, only within a moment (one click that asks twice), so a second click on a link
  // whose page the user closed opens it again.
  static constexpr std::chrono::seconds kRepeatSpan{10};
  static constexpr std::chrono::seconds kGestureRepeatSpan{2};
  // Addresses remembered at most; the oldest go first.
  static constexpr std::size_t kRemembered = 64;

  // Whether address may be opened now, counting it as opened when it may.
  bool allow(const std::string& address, shell::NavigationCause cause, Clock::time_point now);

 private:
  std::map<std::string, Clock::time_point> opened_;  // address -> when
  Clock::time_point last_unasked_{};
  bool opened_unasked_ = false;
};

}  // namespace tarvo::app
