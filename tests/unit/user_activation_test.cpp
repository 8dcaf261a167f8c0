#include "shell/user_activation.hpp"

#include <gtest/gtest.h>

namespace tarvo::shell {
namespace {

using Clock = UserActivation::Clock;
using std::chrono::milliseconds;

TEST(UserActivation, NoInputNoLinks) {
  UserActivation activation;
  EXPECT_FALSE(activation.take_link(Clock::time_point{} + milliseconds(1)));
}

TEST(UserActivation, OneInputLetsABoundedBurstThroughForAFewSeconds) {
  UserActivation activation;
  const Clock::time_point click{std::chrono::hours(1)};
  activation.input(click);
  EXPECT_TRUE(activation.active(click + UserActivation::kLifetime));
  for (int i = 0; i < UserActivation::kLinksPerInput; ++i) {
    ASSERT_TRUE(activation.take_link(click + milliseconds(i))) << i;
  }
  EXPECT_FALSE(activation.take_link(click + milliseconds(200)));  // a flood stops
  // Typing on, or a key held down, keeps the lease but does not refill it.
  for (int key = 0; key < 30; ++key) activation.input(click + milliseconds(300 + key * 50));
  const Clock::time_point last_key = click + milliseconds(300 + 29 * 50);
  EXPECT_TRUE(activation.active(last_key + UserActivation::kLifetime));
  EXPECT_FALSE(activation.take_link(last_key));
  EXPECT_FALSE(activation.active(last_key + UserActivation::kLifetime + milliseconds(1)));
  // Once it has lapsed, the user's next click starts a new one.
  const Clock::time_point again = last_key + UserActivation::kLifetime + milliseconds(1);
  activation.input(again);
  EXPECT_TRUE(activation.take_link(again + UserActivation::kLifetime));
  EXPECT_FALSE(activation.take_link(again + UserActivation::kLifetime + milliseconds(1)));
}

}  // namespace
}  // namespace tarvo::shell
