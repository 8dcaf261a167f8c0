// The speed of a transfer, smoothed over a few seconds so that the shown speed and time
// left do not jump with each chunk.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tarvo::downloads {

class TransferRate {
 public:
  using Clock = std::chrono::steady_clock;
  // Bytes are counted over at least this long before a rate is taken from them.
  static constexpr std::chrono::milliseconds kWindow{500};
  // How fast the smoothed speed follows a change: about 63% of the way in this time.
  static constexpr std::chrono::seconds kSmoothing{3};

  // received bytes in all at now. Fewer than before: the transfer started over.
  void sample(std::uint64_t received, Clock::time_point now);
  // Nothing moves (paused, waiting): the speed is 0 and the next sample starts afresh.
  void stop();
  // Bytes per second; 0 before the first window has passed.
  double bytes_per_second() const { return speed_; }

 private:
  std::optional<Clock::time_point> since_;
  std::uint64_t received_since_ = 0;
  double speed_ = 0;
  bool measured_ = false;
};

}  // namespace tarvo::downloads
