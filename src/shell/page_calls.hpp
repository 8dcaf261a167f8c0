// Requests from pages, read as untrusted input: what they ask, and a notification's fields.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "shell/json_bounds.hpp"
#include "shell/result.hpp"

namespace tarvo::shell {

struct PageCall {
  std::string document;  // the address of the document that sent it, as its bridge read it
  std::string operation;
  nlohmann::json args;  // an object
};

// Bounds on what reaches the shell: bytes of a message (the bridge already refuses
// requests above 1 MiB; escaping can make its wrapper up to twice that), and nesting of
// JSON values (deeper ones would make the JSON library recurse until the stack ends).
inline constexpr std::size_t kMaxMessageBytes = 3 * 1024 * 1024;

// The bridge's message: {"document": URL, "request": "{\"id\":n,\"op\":...,\"args\":{...}}"}.
// Anything else, or anything beyond the bounds, fails with a message fit for the page.
Result<PageCall> parse_page_call(std::string_view message);

struct NotificationRequest {
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> icon;
  std::optional<std::string> sound;
};

// The notification a page's options ask for; a listed field of the wrong type fails the
// whole request. Without a title, default_title.
Result<NotificationRequest> notification_request(const nlohmann::json& options,
                                                 std::string_view default_title);

}  // namespace tarvo::shell
