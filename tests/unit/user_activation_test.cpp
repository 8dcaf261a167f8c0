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
  for (int i = 0; i < UserActivation::kLinksPerInput; ++i) {
    ASSERT_TRUE(activation.take_link(click + milliseconds(i))) << i;
  }
  EXPECT_FALSE(activation.take_link(click + milliseconds(200)));  // a flood stops
  activation.input(click + milliseconds(300));                    // the user clicks again
  EXPECT_TRUE(activation.take_link(click + milliseconds(300) + UserActivation::kLifetime));
  EXPECT_FALSE(activation.take_link(click + milliseconds(301) + UserActivation::kLifetime));
}

}  // namespace
}  // namespace tarvo::shell
