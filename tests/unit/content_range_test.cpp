/*
 * Checks how a Content-Range field is read and what it says about the answer that carries it.
 * parse_content_range gives first byte, last byte and an optional total, or nothing for a field it
 * cannot accept. answers_whole_file combines such a field with the HTTP status to tell a complete
 * file from a part.
 */
#include "downloads/content_range.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo::shell {
namespace {

TEST(ContentRange, ReadsSatisfiedRangesOnly) {
  struct Row {
    const char* field;
    std::optional<ContentRange> range;
  };
  // Positions count from 0 and the last one is included, so 100 bytes end at 99 and "0-100/100" is
  // refused. A total of "*" is accepted as unknown, but an empty one is not. The unit matches in
  // any case and spaces around the range are ignored.
  const std::vector<Row> rows = {
      {"bytes 0-999/5000000", ContentRange{0, 999, 5000000}},
      {"Bytes  1000-4999999/5000000 ", ContentRange{1000, 4999999, 5000000}},
      {"bytes 0-0/*", ContentRange{0, 0, std::nullopt}},
      {"bytes */5000000", std::nullopt},  // unsatisfied
      {"bytes 10-9/100", std::nullopt},   // backwards
      {"bytes 0-100/100", std::nullopt},  // past the end
      {"bytes 0-99/", std::nullopt},
      {"bytes -5/100", std::nullopt},
      {"bytes +0-99/100", std::nullopt},
      {"bytes 0-99/1e3", std::nullopt},
      {"bytes 0-99/99999999999999999999999", std::nullopt},  // does not fit
      {"items 0-99/100", std::nullopt},
      {"bytes0-99/100", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_content_range(row.field), row.range) << row.field;
  }
}

TEST(ContentRange, APartialAnswerIsNeverTheWholeFile) {
  struct Row {
    int status;
    std::optional<std::string> content_range;
    bool whole;
  };
  // With status 200 a readable range must start at 0 and reach the total less one: 0-4999999 of
  // 5000000. An unknown total cannot prove that, so it counts as a part.
  const std::vector<Row> rows = {
      {200, std::nullopt, true},
      {200, "bytes 0-4999999/5000000", true},
      {200, "bytes 0-999/5000000", false},  // says a part is missing
      {200, "bytes 1000-4999999/5000000", false},
      {200, "bytes 0-999/*", false},
      {200, "nonsense", true},  // means nothing on a full answer
      {206, "bytes 0-999/5000000", false},
      {206, "bytes 0-4999999/5000000", false},  // a partial answer to a whole-file request
      {206, std::nullopt, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(answers_whole_file(row.status, row.content_range), row.whole)
        << row.status << " " << row.content_range.value_or("(none)");
  }
}

}  // namespace
}  // namespace tarvo::shell
