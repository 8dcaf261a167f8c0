/*
 * Builds page messages and notification options by hand and checks which ones parse_page_call and
 * notification_request accept, and what json_nesting counts. A message goes in as text and comes
 * out as document, operation and args; options go in as parsed JSON together with a fallback
 * title. Both functions return a result that tests false on refusal, so the accepting cases assert
 * it before they look inside.
 */
#include "shell/page_calls.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::shell {
namespace {

using json = nlohmann::json;

// The request is dumped to text before it goes into the outer object, so it travels as JSON inside
// a JSON string. The parser insists on this form: a request given as a nested object is among the
// refused cases.
std::string message(const json& request, const std::string& document = "https://x/") {
  return json{{"document", document}, {"request", request.dump()}}.dump();
}

TEST(PageCall, ReadsTheBridgesMessageAndRefusesAnythingElse) {
  const auto call = parse_page_call(message({{"id", 1}, {"op", "app.name"}, {"args", {{"a", 1}}}}));
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->document, "https://x/");
  EXPECT_EQ(call->operation, "app.name");
  EXPECT_EQ(call->args, (json{{"a", 1}}));
  // Arguments left out arrive as an empty object, never as null.
  EXPECT_EQ(parse_page_call(message({{"id", 1}, {"op", "app.name"}}))->args, json::object());

  // Refusal has to come as a result, not as an exception or a crash. The 200000 brackets are all
  // closed, so that request is well-formed JSON and only its depth can rule it out.
  const std::string hostile[] = {
      "",
      "not json",
      "[]",
      "{\"document\": 1, \"request\": \"{}\"}",
      "{\"document\": \"https://x/\"}",
      "{\"document\": \"https://x/\", \"request\": {\"op\": \"app.name\"}}",  // not a string
      message({{"id", 1}}),
      message({{"id", 1}, {"op", 7}}),
      message({{"id", 1}, {"op", "app.name"}, {"args", "text"}}),
      message({{"id", 1}, {"op", "app.name"}, {"args", json::array()}}),
      "{\"document\": \"https://x/\", \"request\": \"{\\\"op\\\": \\\"app.na",
      std::string(100000, '['),
      // Closed and inside the arguments: refused before it is built.
      json{{"document", "https://x/"},
           {"request", "{\"id\":1,\"op\":\"app.name\",\"args\":{\"a\":" + std::string(200000, '[') +
                           std::string(200000, ']') + "}}"}}
          .dump(),
      std::string(4 * 1024 * 1024, ' '),
  };
  for (const auto& text : hostile) {
    // Entries run up to 4 MiB, so the trace shows only the first 80 characters.
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_FALSE(parse_page_call(text));
  }
}

TEST(PageCall, CountsNestingOutsideStringsOnly) {
  EXPECT_EQ(json_nesting("{}"), 1);
  // The outer object is 1, its array 2, [1] is 3; that closes, the inner object is 3 again and its
  // empty array 4. The deepest point counts, not the number of brackets.
  EXPECT_EQ(json_nesting("{\"a\":[[1],{\"b\":[]}]}"), 4);
  EXPECT_EQ(json_nesting("\"[[[[\""), 0);
  EXPECT_EQ(json_nesting("[\"\\\"[[\"]"), 1);  // an escaped quote does not end the string
}

TEST(NotificationRequest, TakesTitleBodyIconAndSoundAndChecksEveryListedType) {
  // The numeric tag, the text in requireInteraction and the unknown key do not spoil the request:
  // only the keys tried in the list of wrong types below must be of the right type.
  const auto full = notification_request({{"title", "Mezcla lista"},
                                          {"body", "b"},
                                          {"icon", "i"},
                                          {"sound", "s"},
                                          {"tag", 5},
                                          {"requireInteraction", "yes"},
                                          {"id", 3},
                                          {"inboxLines", {"a", "b"}},
                                          {"extra", json::object()}},
                                         "Tarvo Studios");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->title, "Mezcla lista");
  EXPECT_EQ(full->body, "b");
  EXPECT_EQ(full->icon, "i");
  EXPECT_EQ(full->sound, "s");

  const auto bare = notification_request(json::object(), "Tarvo Studios");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->title, "Tarvo Studios");
  EXPECT_FALSE(bare->body || bare->icon || bare->sound);
  // A null title counts as one left out, while a title of another type is refused.
  EXPECT_EQ(notification_request({{"title", nullptr}}, "Tarvo Studios")->title, "Tarvo Studios");

  // The id must be a whole number, so "7" and 1.5 both fail, and inboxLines is checked element by
  // element: one 2 after a good "a" is enough. The last two are no objects at all.
  const json wrong[] = {
      {{"title", 42}},        {{"body", {{"a", 1}}}}, {{"icon", true}},
      {{"sound", 1}},         {{"id", "7"}},          {{"id", 1.5}},
      {{"schedule", "now"}},  {{"groupSummary", 1}},  {{"inboxLines", {"a", 2}}},
      {{"attachments", "x"}}, {{"silent", "no"}},     {{"channelId", 1}},
      json::array(),          json("text"),
  };
  for (const auto& options : wrong) {
    SCOPED_TRACE(options.dump());
    EXPECT_FALSE(notification_request(options, "Tarvo Studios"));
  }
}

}  // namespace
}  // namespace tarvo::shell
