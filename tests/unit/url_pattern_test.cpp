/*
 * Checks which URLs a pattern accepts, which pattern texts are refused, and how the glob matcher
 * treats short labels. The URL tables go through expect_matches, which parses pattern and URL
 * separately before comparing the verdict, so a row exercises both parsers as well as the matcher.
 * The tests share no state and can run in any order.
 */
#include "url/url_pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/glob.hpp"

namespace tarvo::url {
namespace {

struct MatchCase {
  const char* pattern;
  // Owned, because the long cases are built at run time; the patterns are all literals.
  std::string url;
  bool matches;
};

// The ASSERTs return from this helper: a pattern or URL that does not parse ends its table early,
// while a wrong verdict is recorded and the next row still runs.
void expect_matches(const std::vector<MatchCase>& cases) {
  for (const auto& c : cases) {
    const std::string shown =
        c.url.size() <= 200 ? c.url : "a URL of " + std::to_string(c.url.size()) + " bytes";
    SCOPED_TRACE(std::string(c.pattern) + " vs " + shown);
    const auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern);
    const auto url = parse(c.url);
    ASSERT_TRUE(url);
    EXPECT_EQ(pattern->matches(*url), c.matches);
  }
}

TEST(UrlPattern, OriginPatternsMatchAsTheStandardSays) {
  // URLs are compared in parsed form, so an upper-case host and an explicit :443 still match. "*."
  // needs its dot, which rules out both tarvo.studio and eviltarvo.studio. In "/(a|b)+" the slash
  // is part of what repeats, so "/a/b" would fit but "/ab" does not; in "/{a}?b" the question mark
  // makes the braces optional and starts no query.
  expect_matches({
      {"https://app.tarvorecords.es/*", "https://app.tarvorecords.es/", true},
      {"https://app.tarvorecords.es/*", "https://app.tarvorecords.es/dashboard?x=1#y", true},
      {"https://app.tarvorecords.es/*", "https://APP.TarvoRecords.es:443/a", true},
      {"https://app.tarvorecords.es/*", "http://app.tarvorecords.es/", false},
      {"https://app.tarvorecords.es/*", "https://x.app.tarvorecords.es/", false},
      {"https://app.tarvorecords.es/*", "https://app.tarvorecords.es:8443/", false},
      {"https://app.tarvorecords.es/*", "https://app.tarvorecords.es.evil.com/", false},
      {"https://tarvo.studio/*", "https://tarvo.studio/pay", true},
      {"https://tarvo.studio/*", "https://www.tarvo.studio/", false},
      {"https://*.tarvo.studio/*", "https://www.tarvo.studio/", true},
      {"https://*.tarvo.studio/*", "https://a.b.tarvo.studio/x", true},
      {"https://*.tarvo.studio/*", "https://tarvo.studio/", false},
      {"https://*.tarvo.studio/*", "https://eviltarvo.studio/", false},
      {"https://*.tarvo.studio/*", "https://tarvo.studio.evil.com/", false},
      {"https://example.com/books/:id", "https://example.com/books/42", true},
      {"https://example.com/books/:id", "https://example.com/books/42/x", false},
      {"https://example.com/(a|b)+", "https://example.com/ab", false},
      {"https://example.com/{a}?b", "https://example.com/b", true},
  });
}

TEST(UrlPattern, ComponentsOfAnOriginPattern) {
  const auto pattern = UrlPattern::parse("https://*.tarvo.studio/*");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->component(UrlPattern::kProtocol), "https");
  EXPECT_EQ(pattern->component(UrlPattern::kHostname), "*.tarvo.studio");
  // A port left out after a host is empty, meaning the scheme's default, whereas a search left out
  // after a path is a wildcard. Hence :8443 is refused above but "?x=1" is accepted.
  EXPECT_EQ(pattern->component(UrlPattern::kPort), "");
  EXPECT_EQ(pattern->component(UrlPattern::kPathname), "/*");
  EXPECT_EQ(pattern->component(UrlPattern::kSearch), "*");
}

TEST(UrlPattern, MalformedPatternsDoNotCompile) {
  for (const char* text :
       {"https://example.com/(", "https://example.com/:", "https://ex ample.com/*",
        "https://example.com/((x))", "https://example.com/:id/:id", "https://example.com/\\",
        "https://example.com/{a",
        // Valid in a browser's regular expressions, but not linear-time: refused.
        "https://example.com/(a\\1)", "https://example.com/(a(?=b))"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(UrlPattern::parse(text));
  }
}

// Path text whose dot segments, after a backslash, take away even the "/-" the
// canonicaliser puts in front of it once threw out of the parser (the fuzzer found it):
// the text stands for nothing.
TEST(UrlPattern, PathTextThatDotSegmentsEmptyStandsForNothing) {
  // Once C++ has unescaped them, the patterns hold two backslashes, read as one literal backslash
  // before "..". In the last two rows only that text vanishes: the slash after "a" is still
  // required.
  expect_matches({
      {"{\\\\..}", "foo:", true},
      {"{\\\\..}", "foo:bar", false},
      {"\\\\..", "foo:", true},
      {"a/{\\\\..}", "foo:a/", true},
      {"a/{\\\\..}", "foo:a", false},
  });
}

// Matching must not depend on the length of the URL: a page with a huge path, query or
// host asks the shell like any other.
TEST(UrlPattern, MatchesMegabyteUrls) {
  const std::string mib(4 * 1024 * 1024, 'a');
  // Some refusals are decided only after the long run: ".studiox" has one letter too many, and the
  // id is followed by one more slash.
  expect_matches({
      {"https://app.tarvorecords.es/*", "https://app.tarvorecords.es/" + mib, true},
      {"https://app.tarvorecords.es/*", "https://app.tarvorecords.es/?" + mib, true},
      {"https://app.tarvorecords.es/*", "https://app.tarvorecords.es/#" + mib, true},
      {"https://app.tarvorecords.es/*", "http://app.tarvorecords.es/" + mib, false},
      {"https://*.tarvo.studio/*", "https://" + mib + ".tarvo.studio/", true},
      {"https://*.tarvo.studio/*", "https://" + mib + ".tarvo.studiox/", false},
      {"https://example.com/books/:id", "https://example.com/books/" + mib, true},
      {"https://example.com/books/:id", "https://example.com/books/" + mib + "/", false},
      {"https://example.com/(a|b)+", "https://example.com/" + mib, false},
  });
}

TEST(Glob, MatchesLabels) {
  // The whole text must match, so "*a*b" takes "xaxxb" but not "xaxxbc". A star may stand for
  // nothing, and case counts.
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"main", "main", true},    {"main", "main2", false},   {"main", "Main", false},
      {"*", "", true},           {"m*n", "main", true},      {"m?in", "main", true},
      {"[lm]ain", "main", true}, {"[!m]ain", "main", false}, {"\\*", "*", true},
      {"\\*", "a", false},       {"*a*b", "xaxxb", true},    {"*a*b", "xaxxbc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.text);
    const auto glob = Glob::parse(c.pattern);
    // A failure here leaves the test itself, so the two refusals after the loop would not run.
    ASSERT_TRUE(glob);
    EXPECT_EQ(glob->matches(c.text), c.matches);
  }
  EXPECT_FALSE(Glob::parse("[abc"));
  EXPECT_FALSE(Glob::parse("main\\"));
}

}  // namespace
}  // namespace tarvo::url
