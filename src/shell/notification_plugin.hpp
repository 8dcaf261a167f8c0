// The notification plug-in: registered with the application builder, it makes the shell
// serve the page's notification operations (shown through the desktop's notification
// service under the application identifier).
#pragma once

#include "shell/shell.hpp"

namespace tarvo::shell {

inline constexpr std::string_view kNotificationPlugin = "notification";

class NotificationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return kNotificationPlugin; }
  Result<> initialize(const Context& context) override {
    if (context.identifier.empty()) return fail("no application identifier to post under");
    return {};
  }
};

}  // namespace tarvo::shell
