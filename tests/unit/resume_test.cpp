// Whether a cut download carries on, starts over or gives up, from what was asked and
// what the server answered: never a file stitched from two versions.
#include "downloads/resume.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace tarvo::downloads {
namespace {

using shell::DownloadFailure;

// The tag comes back with its quotes and without the spaces around it; an empty result means that
// nothing usable was found. A quoted empty tag is still a tag, whereas a lone quote is not, since
// one character cannot both open and close it.
TEST(StrongEtag, KeepsOnlyOneQuotedStrongTag) {
  const std::pair<const char*, const char*> cases[] = {{"\"abc\"", "\"abc\""},
                                                       {"  \"v1-2\" ", "\"v1-2\""},
                                                       {"W/\"abc\"", ""},
                                                       {"abc", ""},
                                                       {"\"a\", \"b\"", ""},
                                                       {"\"\"", "\"\""},
                                                       {"\"a b\"", ""},
                                                       {"", ""},
                                                       {"\"", ""}};
  for (const auto& [field, expected] : cases) EXPECT_EQ(strong_etag(field), expected) << field;
}

TEST(ContentRangeField, TheLengthOfAFileAskedPastItsEnd) {
  // The form with a star names no range, only the length of the file, and goes with status 416. An
  // ordinary range gives nullopt even though it tells a length too.
  EXPECT_EQ(unsatisfied_range_length("bytes */1000"), 1000u);
  EXPECT_EQ(unsatisfied_range_length("bytes 0-1/1000"), std::nullopt);
}

// The file: 1000 bytes, 400 of them on disk under ETag "v1".
const Validator kV1{"\"v1\"", ""};
// In order: the byte to carry on from, the validator of what is on disk, and the length the file
// is known to have.
const Asked kResume{400, kV1, 1000};
// From the first byte, with no version to match and no length known yet.
const Asked kWhole{0, {}, std::nullopt};

// Passing nullopt leaves that header out of the answer, which is not the same as sending one that
// does not match.
Answer partial(std::optional<std::string> range, std::optional<std::string> etag = "\"v1\"") {
  Answer answer;
  answer.status = 206;
  answer.content_range = std::move(range);
  answer.etag = std::move(etag);
  return answer;
}

// The status stays at the default of Answer, which judge_answer takes for the file itself.
Answer whole(std::optional<std::string> etag, std::uint64_t length = 1000) {
  Answer answer;
  answer.etag = std::move(etag);
  answer.content_length = length;
  return answer;
}

// Bytes are appended only if the range starts at the byte asked for, runs to the end of a file of
// the same size, and no validator contradicts the one on disk. With kStartOver the body at hand is
// the whole file and replaces what is there; with kAskWhole the body is of no use and another
// request must follow. When the whole file was what had been asked for, an unfit range is kFail
// instead.
TEST(JudgeAnswer, ContinuesOnlyWhereTheAnswerFitsTheBytesOnDisk) {
  struct Case {
    const char* what;
    Asked asked;
    Answer answer;
    Verdict verdict;
  };
  // Both ends of a range are included, so 400 to 999 is 600 bytes and this length agrees with it.
  Answer with_length = partial("bytes 400-999/1000");
  with_length.content_length = 600;
  Answer wrong_length = partial("bytes 400-999/1000");
  wrong_length.content_length = 500;
  // Without an ETag, the date alone has to tell the versions apart.
  Answer modified_only = partial("bytes 400-999/1000", std::nullopt);
  modified_only.last_modified = "Tue, 01 Jul 2025 10:00:00 GMT";
  // Coded bytes cannot be joined to the plain ones already on disk, even when the range fits.
  Answer gzip = partial("bytes 400-999/1000");
  gzip.content_encoding = "gzip";
  // With all 1000 bytes on disk there is nothing left to send, and the server answers 416. If it
  // gives the length as 1000 the download is complete; 900 means that the file is no longer the
  // same one.
  Answer past_end;
  past_end.status = 416;
  past_end.content_range = "bytes */1000";
  Answer past_shorter = past_end;
  past_shorter.content_range = "bytes */900";
  const Case cases[] = {
      {"the rest, same version", kResume, partial("bytes 400-999/1000"), Verdict::kAppend},
      {"the rest, its length told", kResume, with_length, Verdict::kAppend},
      {"the rest, no validator repeated", kResume, partial("bytes 400-999/1000", std::nullopt),
       Verdict::kAppend},
      {"the whole file instead (changed, or no ranges)", kResume, whole("\"v2\""),
       Verdict::kStartOver},
      {"the rest of another version", kResume, partial("bytes 400-999/1000", "\"v2\""),
       Verdict::kAskWhole},
      {"a weak tag cannot vouch", kResume, partial("bytes 400-999/1000", "W/\"v1\""),
       Verdict::kAskWhole},
      {"another date than the one on disk", Asked{400, {"", "Mon, 30 Jun 2025 10:00:00 GMT"}, 1000},
       modified_only, Verdict::kAskWhole},
      {"the same date", Asked{400, {"", "Tue, 01 Jul 2025 10:00:00 GMT"}, 1000}, modified_only,
       Verdict::kAppend},
      {"from another byte", kResume, partial("bytes 300-999/1000"), Verdict::kAskWhole},
      {"not to the end", kResume, partial("bytes 400-799/1000"), Verdict::kAskWhole},
      {"a file of another size", kResume, partial("bytes 400-1199/1200"), Verdict::kAskWhole},
      {"an unknown size", kResume, partial("bytes 400-999/*"), Verdict::kAskWhole},
      {"no Content-Range", kResume, partial(std::nullopt), Verdict::kAskWhole},
      {"a body longer than its range", kResume, wrong_length, Verdict::kAskWhole},
      {"a coded body", kResume, gzip, Verdict::kAskWhole},
      {"asked past the end of the same file", Asked{1000, kV1, 1000}, past_end, Verdict::kComplete},
      {"past the end of a shorter file", Asked{1000, kV1, 1000}, past_shorter, Verdict::kAskWhole},
      {"whole file asked, whole answered", kWhole, whole("\"v1\""), Verdict::kStartOver},
      {"whole file asked, all of it as a range", kWhole, partial("bytes 0-999/1000"),
       Verdict::kFail},
      {"whole file asked, part of it answered", kWhole, partial("bytes 0-499/1000"),
       Verdict::kFail},
      {"whole file asked, a range from the middle", kWhole, partial("bytes 400-999/1000"),
       Verdict::kFail},
      {"whole file asked, 206 without a range", kWhole, partial(std::nullopt), Verdict::kFail},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_answer(c.asked, c.answer).verdict, c.verdict) << c.what;
  }
  // A whole answer whose range plainly leaves part of the file out is no whole file.
  Answer short_whole = whole("\"v1\"");
  short_whole.content_range = "bytes 0-499/1000";
  EXPECT_EQ(judge_answer(kWhole, short_whole).verdict, Verdict::kFail);
}

TEST(JudgeAnswer, StatusesThatAreNotTheFile) {
  // Being a 5xx is not enough for another try: 501 fails for good, while 408 and 429 are worth
  // repeating. A 204 or a 301 is no error in HTTP, but neither brings the file. The failure is
  // filled in for a retry too, so it is there to be told if the tries run out.
  const std::tuple<int, Verdict, DownloadFailure> cases[] = {
      {404, Verdict::kFail, DownloadFailure::kServer},
      {403, Verdict::kFail, DownloadFailure::kServer},
      {401, Verdict::kFail, DownloadFailure::kServer},
      {407, Verdict::kFail, DownloadFailure::kServer},
      {204, Verdict::kFail, DownloadFailure::kServer},
      {301, Verdict::kFail, DownloadFailure::kServer},
      {501, Verdict::kFail, DownloadFailure::kServer},
      {500, Verdict::kRetry, DownloadFailure::kServer},
      {502, Verdict::kRetry, DownloadFailure::kServer},
      {503, Verdict::kRetry, DownloadFailure::kServer},
      {429, Verdict::kRetry, DownloadFailure::kServer},
      {408, Verdict::kRetry, DownloadFailure::kServer}};
  for (const auto& [status, verdict, failure] : cases) {
    // Everything but the status is that of a good whole file, so the status alone decides.
    Answer answer = whole("\"v1\"");
    answer.status = status;
    const Judgement judgement = judge_answer(kResume, answer);
    EXPECT_EQ(judgement.verdict, verdict) << status;
    EXPECT_EQ(judgement.failure, failure) << status;
  }
}

TEST(JudgeAnswer, TellsWhereTheBodyStartsAndWhetherALaterCutCanCarryOn) {
  // The start is the position in the file where the first byte of the body belongs, and the total
  // is that of the file, not the 600 bytes of this body.
  const Judgement appended = judge_answer(kResume, partial("bytes 400-999/1000"));
  EXPECT_EQ(appended.start, 400u);
  EXPECT_EQ(appended.total, 1000u);
  EXPECT_EQ(appended.validator, kV1);
  EXPECT_TRUE(appended.resumable);

  struct Case {
    const char* what;
    Answer answer;
    bool resumable;
    Validator validator;
  };
  Answer dated = whole(std::nullopt);
  dated.last_modified = "Tue, 01 Jul 2025 10:00:00 GMT";
  // Copied from the answer above, so the same date is still there. The weak tag makes it useless:
  // the validator comes out empty rather than falling back on the date.
  Answer weak_and_dated = dated;
  weak_and_dated.etag = "W/\"x\"";
  Answer refused = whole("\"v1\"");
  refused.accept_ranges = "none";
  Answer gzip = whole("\"v1\"");
  gzip.content_encoding = "gzip";
  Answer identity = whole("\"v1\"");
  identity.content_encoding = "identity";
  // Refused ranges and a coded body keep the validator yet cannot be resumed. Having a validator
  // is therefore not enough to carry on; resumable has to be looked at as well.
  const Case cases[] = {{"strong ETag", whole("\"v1\""), true, kV1},
                        {"Last-Modified only", dated, true, {"", "Tue, 01 Jul 2025 10:00:00 GMT"}},
                        {"a weak ETag beside a date names no version that ranges can trust",
                         weak_and_dated,
                         false,
                         {}},
                        {"nothing to tell versions apart", whole(std::nullopt), false, {}},
                        {"ranges refused", refused, false, kV1},
                        {"a coded body", gzip, false, kV1},
                        {"identity coding is no coding", identity, true, kV1}};
  for (const Case& c : cases) {
    const Judgement judgement = judge_answer(kWhole, c.answer);
    EXPECT_EQ(judgement.verdict, Verdict::kStartOver) << c.what;
    EXPECT_EQ(judgement.start, 0u) << c.what;
    EXPECT_EQ(judgement.resumable, c.resumable) << c.what;
    EXPECT_EQ(judgement.validator, c.validator) << c.what;
  }
  // With no range to read it from, the total is the Content-Length.
  EXPECT_EQ(judge_answer(kWhole, whole("\"v1\"", 1234)).total, 1234u);
  EXPECT_EQ(judge_answer(kWhole, gzip).total, std::nullopt);  // the coded length is not the file's
}

// A try that got no answer, the system reporting a network or none.
constexpr RetryBudget::Attempt kOnline{false, true, false};
// The flags are, in order: an answer came, the system reports a network, and the try was made
// early because the network came back.
constexpr RetryBudget::Attempt kOffline{false, false, false};

TEST(RetryBudget, PausesGrowAndTheDownloadGivesUpOnlyAfterFruitlessTries) {
  using std::chrono::milliseconds;
  // Starts with 400 bytes already there, so the first attempt, ending at 800, is progress, and the
  // later ones, ending at 800 again, are not.
  RetryBudget budget(400);
  // A cut after more bytes arrived: a short pause, and the count stays at zero.
  EXPECT_TRUE(budget.attempt_ended(800, kOnline));
  EXPECT_EQ(budget.pause(), milliseconds(1000));
  std::vector<long> pauses;
  int tries = 0;
  while (budget.attempt_ended(800, kOnline)) {
    pauses.push_back(budget.pause().count());
    ++tries;
  }
  // The try that uses the budget up returns false and ends the loop uncounted, hence one less than
  // the limit. The pauses double from 2 seconds to 32; the next would be 64 and is held at 60.
  EXPECT_EQ(tries, RetryBudget::kMaxFruitlessAttempts - 1);
  EXPECT_EQ(pauses, (std::vector<long>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 60000,
                                       60000, 60000}));

  // Tries while the system has no network never use the budget up.
  RetryBudget offline(0);
  // A hundred is far beyond the limit, so a single one of these being counted each time would
  // show.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(offline.attempt_ended(0, kOffline));
  // Progress, however late, starts the count over; so does the user's asking again.
  RetryBudget late(0);
  // One fruitless try short of giving up, so the next one without progress would be the last.
  for (int i = 0; i < RetryBudget::kMaxFruitlessAttempts - 1; ++i) late.attempt_ended(0, kOnline);
  EXPECT_TRUE(late.attempt_ended(1, kOnline));
  EXPECT_EQ(late.fruitless(), 0);
  late.attempt_ended(1, kOnline);
  late.reset();
  // Back to one unit, here 50 ms; without the reset the fruitless try before it would have made
  // this 100.
  EXPECT_EQ(late.pause(milliseconds(50)), milliseconds(50));
  // The unit scales every pause, the longest included.
  for (int i = 0; i < 7; ++i) late.attempt_ended(1, kOnline);
  // Six doublings already give 64 units, over the longest pause of 60, and 60 times 50 ms is 3000.
  EXPECT_EQ(late.pause(milliseconds(50)), milliseconds(3000));
}

TEST(RetryBudget, AnAnswerAlwaysCountsAndOnlyOneEarlyTryWithoutOneIsFree) {
  // The number of tries that still return true before the one that gives up.
  constexpr int kBound = RetryBudget::kMaxFruitlessAttempts - 1;
  struct Case {
    const char* what;
    RetryBudget::Attempt attempt;
    int tries_before_giving_up;  // 100: never gives up
  };
  const Case cases[] = {
      {"no answer, a network", {false, true, false}, kBound},
      {"no answer, no network", {false, false, false}, 100},
      {"an answer, no network reported (a LAN without a default route)",
       {true, false, false},
       kBound},
      {"an answer, a network", {true, true, false}, kBound},
      // A network that keeps changing: the first early try is free, the others count.
      {"early for the network coming back, no answer", {false, true, true}, kBound + 1},
      {"early for the network coming back, an answer", {true, true, true}, kBound},
  };
  // Each case repeats the same attempt with no bytes gained until the budget refuses. The loop
  // stops at 100, which stands for never, as otherwise the case without a network would not end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RetryBudget budget(0);
    int tries = 0;
    while (tries < 100 && budget.attempt_ended(0, c.attempt)) ++tries;
    EXPECT_EQ(tries, c.tries_before_giving_up);
    // The pause grows with every try, counted or not: never a try a second for ever.
    EXPECT_EQ(budget.pause(), std::chrono::milliseconds(60000));
  }
}

// The timed try counts 1, and the early one after it is free. A second early try in a row counts,
// making 2. The next timed try makes 3 and gives the free one back, so the last early try leaves
// it at 3.
TEST(RetryBudget, AnEarlyTryIsFreeAgainAfterEachTimedTry) {
  const RetryBudget::Attempt timed{false, true, false};
  const RetryBudget::Attempt early{false, true, true};
  RetryBudget budget(0);
  budget.attempt_ended(0, timed);
  budget.attempt_ended(0, early);
  EXPECT_EQ(budget.fruitless(), 1);
  budget.attempt_ended(0, early);
  EXPECT_EQ(budget.fruitless(), 2);
  budget.attempt_ended(0, timed);
  budget.attempt_ended(0, early);
  EXPECT_EQ(budget.fruitless(), 3);
}

TEST(RetryBudget, TheNetworkComingBackStartsAtMostOneTryPerUnit) {
  using std::chrono::milliseconds;
  // The first argument is the time gone by and the second the unit. A full unit is enough: 999 ms
  // of 1000 is refused, 1000 is allowed.
  EXPECT_FALSE(RetryBudget::may_try_early(milliseconds(0), milliseconds(1000)));
  EXPECT_FALSE(RetryBudget::may_try_early(milliseconds(999), milliseconds(1000)));
  EXPECT_TRUE(RetryBudget::may_try_early(milliseconds(1000), milliseconds(1000)));
  EXPECT_TRUE(RetryBudget::may_try_early(milliseconds(60), milliseconds(50)));
}

TEST(Interruptions, OnlyALostConnectionIsTriedAgainAndEachIsToldForWhatItIs) {
  // Another try can bring back a lost connection, whereas a refused certificate, a full disk or a
  // failed write ends the download with its own reason.
  const std::tuple<Interruption, bool, DownloadFailure> table[] = {
      {Interruption::kNetwork, true, DownloadFailure::kConnection},
      {Interruption::kTls, false, DownloadFailure::kCertificate},
      {Interruption::kDiskFull, false, DownloadFailure::kDiskFull},
      {Interruption::kWrite, false, DownloadFailure::kWrite}};
  for (const auto& [interruption, retried, failure] : table) {
    EXPECT_EQ(worth_retrying(interruption), retried) << static_cast<int>(interruption);
    EXPECT_EQ(failure_of(interruption), failure) << static_cast<int>(interruption);
  }
}

TEST(Interruptions, OnlyAnUntrustedCertificateIsACertificateFailure) {
  // Either flag alone makes it kTls, and both together change nothing. The distinction decides
  // whether the download goes on, since kNetwork is retried and kTls is not.
  const struct {
    ConnectionError error;
    Interruption interruption;
  } table[] = {{{.certificate_refused = true}, Interruption::kTls},
               {{.certificate_flagged = true}, Interruption::kTls},
               {{.certificate_refused = true, .certificate_flagged = true}, Interruption::kTls},
               // A handshake cut short, or any other TLS or network error: worth another try.
               {{}, Interruption::kNetwork}};
  for (const auto& [error, interruption] : table) {
    EXPECT_EQ(interruption_of(error), interruption)
        << error.certificate_refused << error.certificate_flagged;
  }
}

}  // namespace
}  // namespace tarvo::downloads
