/*
 * Turns running byte totals into a smoothed speed; samples inside a window change nothing.
 */
#include "downloads/transfer_rate.hpp"

#include <cmath>

namespace tarvo::downloads {

void TransferRate::sample(std::uint64_t received, Clock::time_point now) {
  const bool started_over = since_ && received < received_since_;
  // A smaller total must not reach the unsigned subtraction below, which would wrap.
  if (!since_ || started_over || now < *since_) {
    if (started_over) stop();
    since_ = now;
    received_since_ = received;
    return;
  }
  const std::chrono::duration<double> elapsed = now - *since_;
  if (elapsed < kWindow) return;
  const double rate = static_cast<double>(received - received_since_) / elapsed.count();
  // Longer windows weigh more: 0.5 s gives 1 - exp(-0.5/3), about 0.15. The first rate counts
  // whole.
  const double weight =
      measured_ ? 1 - std::exp(-elapsed.count() / std::chrono::duration<double>(kSmoothing).count())
                : 1;
  speed_ += weight * (rate - speed_);
  measured_ = true;
  since_ = now;
  received_since_ = received;
}

void TransferRate::stop() {
  since_.reset();
  speed_ = 0;
  measured_ = false;
}

}  // namespace tarvo::downloads
