/*
 * Turns a page's message into a checked PageCall, and a notification's options into a
 * NotificationRequest. parse_page_call unwraps two layers of JSON, the bridge's object and the
 * request text inside it, and measures size and nesting before each parse. notification_request
 * first checks the type of every listed field and only then copies out the few it keeps. Failures
 * come back as a Result, since parsing is told not to throw.
 */
#include "shell/page_calls.hpp"

#include "shell/json_bounds.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tarvo::shell {

namespace {

using json = nlohmann::json;

enum class Kind { kString, kInteger, kBoolean, kObject, kArray, kStringArray };

// Kinds are strict: 3 is an integer but 3.0 is not, and an empty array passes as a string array.
bool has_kind(const json& value, Kind kind) {
  switch (kind) {
    case Kind::kString:
      return value.is_string();
    case Kind::kInteger:
      return value.is_number_integer();
    case Kind::kBoolean:
      return value.is_boolean();
    case Kind::kObject:
      return value.is_object();
    case Kind::kArray:
      return value.is_array();
    case Kind::kStringArray:
      if (!value.is_array()) return false;
      for (const auto& item : value) {
        if (!item.is_string()) return false;
      }
      return true;
  }
  return false;
}

// The fields the notification operation reads; the rest of an options object is ignored.
constexpr std::array<std::pair<std::string_view, Kind>, 20> kFields{{
    {"title", Kind::kString},
    {"body", Kind::kString},
    {"icon", Kind::kString},
    {"sound", Kind::kString},
    {"id", Kind::kInteger},
    {"channelId", Kind::kString},
    {"schedule", Kind::kObject},
    {"largeBody", Kind::kString},
    {"summary", Kind::kString},
    {"actionTypeId", Kind::kString},
    {"group", Kind::kString},
    {"groupSummary", Kind::kBoolean},
    {"inboxLines", Kind::kStringArray},
    {"largeIcon", Kind::kString},
    {"iconColor", Kind::kString},
    {"attachments", Kind::kArray},
    {"extra", Kind::kObject},
    {"ongoing", Kind::kBoolean},
    {"autoCancel", Kind::kBoolean},
    {"silent", Kind::kBoolean},
}};

// Absent and null both give nullopt. The field must already have been checked to be a string,
// because get throws on another type.
std::optional<std::string> text(const json& options, const char* field) {
  const auto it = options.find(field);
  if (it == options.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view message) {
  if (message.size() > kMaxMessageBytes) return fail("the request is too large");
  // The bridge's own wrapper is one flat object; the request inside is a string.
  if (json_nesting(message) > 1) return fail("malformed request");
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so fails
  // the next test.
  const json outer = json::parse(message, nullptr, false);
  if (!outer.is_object() || !outer.contains("document") || !outer["document"].is_string() ||
      !outer.contains("request") || !outer["request"].is_string()) {
    return fail("malformed request");
  }
  const std::string& inner = outer["request"].get_ref<const std::string&>();
  // The outer count skipped this text as a string, so its own nesting has to be measured before it
  // is parsed.
  if (json_nesting(inner) > kMaxNesting) return fail("the request nests too deeply");
  const json request = json::parse(inner, nullptr, false);
  if (!request.is_object() || !request.contains("op") || !request["op"].is_string()) {
    return fail("malformed request: no operation");
  }
  // Missing arguments become an empty object, but an explicit null is kept and fails the check
  // below.
  json args = request.contains("args") ? request["args"] : json::object();
  if (!args.is_object()) return fail("malformed request: the arguments are not an object");
  return PageCall{outer["document"].get<std::string>(), request["op"].get<std::string>(),
                  std::move(args)};
}

Result<NotificationRequest> notification_request(const json& options,
                                                 std::string_view default_title) {
  if (!options.is_object()) return fail("the notification options are not an object");
  // Listed fields that are not copied below are checked too: {"id":"7"} fails the request, while
  // {"id":null} counts as absent.
  for (const auto& [field, kind] : kFields) {
    const auto it = options.find(field);
    if (it != options.end() && !it->is_null() && !has_kind(*it, kind)) {
      return fail("the notification field \"" + std::string(field) + "\" has the wrong type");
    }
  }
  NotificationRequest request;
  // The default stands in for a missing or null title only; an empty string from the page is kept.
  request.title = text(options, "title").value_or(std::string(default_title));
  request.body = text(options, "body");
  request.icon = text(options, "icon");
  request.sound = text(options, "sound");
  return request;
}

}  // namespace tarvo::shell
