/*
 * Checks where an address may go: is_internal decides what stays in the window,
 * safe_to_open_externally what may be handed to the system, and OpenerBound how often. The rules
 * are tested first as tables, then joined in the navigation and new-window hooks, which get a fake
 * launcher, a bound and a clock of the test's choosing. What reached the opener is read from the
 * launcher's log, and the bound is then tested alone with times written out in each row.
 */
#include "app/navigation.hpp"
#include "app/opener_bound.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/external.hpp"
#include "fake_shell.hpp"

namespace tarvo::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kAppHost = "app.tarvorecords.es";

// A text that does not parse is reported as a failure along with the text, and an empty Url is
// returned so that the remaining rows still run.
url::Url parsed(const std::string& text) {
  auto url = url::parse(text);
  EXPECT_TRUE(url) << text;
  return url.value_or(url::Url());
}

TEST(IsInternal, ClassifiesAsTheRulesSay) {
  const struct {
    const char* url;
    // Given for each row because the last rows change it: a development server's address must be
    // internal when it is the app host, and the empty host is tried as well.
    const char* app_host;
    bool internal;
  } cases[] = {
      // The shell's own schemes, blob, data and about, whatever they carry.
      {"tarvo://localhost/index.html", kAppHost, true},
      {"tarvo-ipc://localhost/notify", kAppHost, true},
      {"tarvo-asset://localhost/x.png", kAppHost, true},
      {"about:blank", kAppHost, true},
      {"about:srcdoc", kAppHost, true},
      {"data:text/html,<script>alert(1)</script>", kAppHost, true},
      {"blob:https://evil.example/0b6d-4f", kAppHost, true},
      // Every other scheme but http(s) is external, even on the app host.
      {"file:///etc/passwd", kAppHost, false},
      {"mailto:estudio@tarvorecords.es", kAppHost, false},
      {"tel:+34600000000", kAppHost, false},
      {"ftp://app.tarvorecords.es/", kAppHost, false},
      {"ws://app.tarvorecords.es/", kAppHost, false},
      {"javascript:alert(1)", kAppHost, false},
      // 1. Loopback names, with any port or credentials; short and hex IPv4 loopback.
      {"http://localhost:5173/", kAppHost, true},
      {"https://user:pw@127.0.0.1:8443/x", kAppHost, true},
      {"http://127.1/", kAppHost, true},
      {"http://0x7f.0.0.1/", kAppHost, true},
      {"HTTP://LOCALHOST/", kAppHost, true},
      {"http://[::1]/", kAppHost, false},
      {"http://0.0.0.0/", kAppHost, false},
      {"http://127.0.0.2/", kAppHost, false},
      {"http://foo.localhost/", kAppHost, false},
      // 2. The app-local host over http(s).
      {"http://tarvo.localhost/", kAppHost, true},
      // 3 and 4. The app host and names under it, over http as over https.
      {"https://app.tarvorecords.es/dashboard", kAppHost, true},
      {"http://app.tarvorecords.es/", kAppHost, true},
      {"https://APP.TarvoRecords.ES/", kAppHost, true},
      {"https://cdn.app.tarvorecords.es/", kAppHost, true},
      {"https://a.b.app.tarvorecords.es/", kAppHost, true},
      {"https://evilapp.tarvorecords.es/", kAppHost, false},
      {"https://app.tarvorecords.es./", kAppHost, false},
      {"https://tarvorecords.es/", kAppHost, false},
      {"https://app.tarvorecords.es.evil.com/", kAppHost, false},
      // 5 and 6. The second web domain and names under it.
      {"https://tarvo.studio/pay", kAppHost, true},
      {"https://www.tarvo.studio/", kAppHost, true},
      {"https://eviltarvo.studio/", kAppHost, false},
      // 7. Google's sign-in host exactly.
      {"https://accounts.google.com/o/oauth2", kAppHost, true},
      {"https://evil.accounts.google.com/", kAppHost, false},
      {"https://google.com/", kAppHost, false},
      // 8. Supabase projects, not the bare domain.
      {"https://abcd.supabase.co/auth/v1", kAppHost, true},
      {"https://supabase.co/", kAppHost, false},
      {"https://evilsupabase.co/", kAppHost, false},
      // 9. Stripe, bare and below.
      {"https://stripe.com/", kAppHost, true},
      {"https://js.stripe.com/v3", kAppHost, true},
      {"https://notstripe.com/", kAppHost, false},
      // Other sites.
      {"https://example.com/", kAppHost, false},
      // An app host of a development server; an empty app host makes every trailing-dot
      // host internal and nothing else.
      {"http://192.168.1.20:3000/", "192.168.1.20", true},
      {"https://example.com./", "", true},
      {"https://example.com/", "", false},
  };
  // Names under a domain count only after a dot: a host that merely ends in the same letters is
  // external, and so is one that has the app host at its front and another domain after it. With
  // an empty app host the results fit a suffix that is just the dot, which is why the host with a
  // trailing dot passes and the same host without it does not.
  for (const auto& c : cases) {
    // The app host is part of the trace because one of the addresses appears twice, under two
    // different app hosts.
    SCOPED_TRACE(std::string(c.url) + " with app host \"" + c.app_host + "\"");
    EXPECT_EQ(is_internal(parsed(c.url), c.app_host), c.internal);
  }
}

TEST(SafeToOpenExternally, OnlyWebMailAndPhoneWithoutAttachments) {
  // One pass of decoding is not enough for these rows: "%2561ttach" gives "%61ttach" and only the
  // second pass gives "attach". In "at%0Atach" the word appears once the decoded line break is
  // left out. Refusal is wide on purpose of the rule, so "attached=no" fails too, but an escaped
  // percent sign alone, as in "100%25%20listo", is allowed.
  const struct {
    const char* url;
    bool safe;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {"http://example.com/", true},
      {"mailto:estudio@tarvorecords.es?subject=Mezcla&body=hola", true},
      {"tel:+34600000000", true},
      {"mailto:a@b.es?attach=/etc/passwd", false},
      {"mailto:a@b.es?subject=x&Attachment=~/.ssh/id_rsa", false},
      {"mailto:a@b.es?%61ttach=/etc/passwd", false},
      {"mailto:a@b.es?ATTACH", false},
      // Mail programs split the text their own way: the fragment, other separators, the
      // path and doubled escapes are read too, and any mention of the word is refused.
      {"mailto:x@evil.example?subject=hola#&attach=/home/u/.ssh/id_rsa", false},
      {"mailto:x@evil.example#&attach=/home/u/.ssh/id_rsa", false},
      {"mailto:x@evil.example&attach=/etc/passwd", false},
      {"mailto:x@evil.example?subject=hola;Attach=/etc/passwd", false},
      {"mailto:x@evil.example?body=%2561ttach%3D/etc/passwd", false},
      {"mailto:x@evil.example?at%0Atach=/etc/passwd", false},
      {"mailto:x@evil.example?%25252525252561ttach=/etc/passwd", false},
      {"mailto:a@b.es?attached=no&body=attach=x", false},
      {"mailto:estudio@tarvorecords.es?subject=100%25%20listo&body=Adjunto%20el%20m%C3%A1ster",
       true},
      {"file:///etc/passwd", false},
      {"smb://server/share", false},
      {"nfs://server/export", false},
      {"ms-msdt:/id PCWDiagnostic", false},
      {"vscode://file/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(safe_to_open_externally(parsed(c.url)), c.safe);
  }
}

TEST(OpenExternal, JudgesTheTextTheOpenerIsGiven) {
  fakes::ShellLog log;
  fakes::FakeLauncher launcher{log};
  // The parser drops tabs and line breaks; the opener would get them, and so would the
  // mail program.
  open_external(launcher, "mailto:a@b.es?at\ttach=/etc/passwd");
  // %41 is the letter A, and the word stands in the fragment, so this needs decoding, a comparison
  // without regard to case and a look beyond the query.
  open_external(launcher, "mailto:a@b.es?subject=hola#&ATT%41CH=/etc/passwd");
  // The filler is 1 << 20, or 1,048,576, characters long, so a check that read only the beginning
  // of the text would miss what follows it.
  open_external(launcher, std::string("mailto:a@b.es?body=") + std::string(1 << 20, 'x') +
                              "&attach=/etc/passwd");
  EXPECT_THAT(log.opened, IsEmpty());
  // An accepted text reaches the opener as it was given; this also shows that the empty log above
  // came from refusals and not from a launcher that is never called.
  open_external(launcher, "mailto:estudio@tarvorecords.es?subject=Mezcla");
  EXPECT_THAT(log.opened, ElementsAre("mailto:estudio@tarvorecords.es?subject=Mezcla"));
}

class NavigationHooks : public ::testing::Test {
 protected:
  // Must be declared before the launcher, which keeps a reference to it. Each test gets its own
  // pair, so the logs start empty.
  fakes::ShellLog log;
  fakes::FakeLauncher launcher{log};
};

constexpr auto kClick = shell::NavigationCause::kUserGesture;
constexpr auto kOnItsOwn = shell::NavigationCause::kPage;

// A clock on which every opening comes long after the last: the bound never holds back.
OpenerBound::Clock::time_point unhurried() {
  // Static, so time moves on from call to call and from test to test: the first call gives ten
  // minutes, the second twenty. Only the gaps matter to the bound, so sharing it among tests does
  // no harm.
  static OpenerBound::Clock::time_point now{};
  return now += std::chrono::minutes(10);
}

TEST_F(NavigationHooks, InternalNavigationsGoAheadAndExternalOnesOpenOutside) {
  // The hook answers true to let the window load the address and false to cancel. A false alone
  // does not tell whether the address was opened outside, hence the look at the log after each
  // group.
  const auto navigate =
      navigation_hook(kAppHost, launcher, std::make_shared<OpenerBound>(), unhurried);
  EXPECT_TRUE(navigate(parsed("https://app.tarvorecords.es/dashboard"), kClick));
  EXPECT_TRUE(navigate(parsed("https://js.stripe.com/v3/"), kClick));
  EXPECT_THAT(log.opened, IsEmpty());

  // The opener gets the parsed address written out again: the host in lower case, the default port
  // 443 dropped and the space as %20.
  EXPECT_FALSE(navigate(parsed("https://Example.com:443/a b"), kClick));
  EXPECT_FALSE(navigate(parsed("mailto:estudio@tarvorecords.es"), kClick));
  // Refused and sent nowhere.
  EXPECT_FALSE(navigate(parsed("file:///etc/passwd"), kClick));
  EXPECT_FALSE(navigate(parsed("smb://server/share"), kClick));
  EXPECT_THAT(log.opened,
              ElementsAre("https://example.com/a%20b", "mailto:estudio@tarvorecords.es"));
}

TEST_F(NavigationHooks, AMissingOpenerStillCancels) {
  // The fake logs the address before it fails, so the test can see that opening was tried. The
  // answer must be false all the same, or the external page would load in the window.
  launcher.missing_opener = true;
  const auto navigate =
      navigation_hook(kAppHost, launcher, std::make_shared<OpenerBound>(), unhurried);
  EXPECT_FALSE(navigate(parsed("https://example.com/"), kClick));
  EXPECT_THAT(log.opened, ElementsAre("https://example.com/"));
}

TEST_F(NavigationHooks, NewWindowsOpenOnlyExternalUrlsOutside) {
  // Four requests and one line in the log: the two internal addresses are not sent to the browser,
  // and the file address is external but not of a kind that may be opened.
  const auto new_window =
      new_window_hook(kAppHost, launcher, std::make_shared<OpenerBound>(), unhurried);
  new_window(parsed("https://app.tarvorecords.es/other"), kClick);
  new_window(parsed("about:blank"), kClick);
  new_window(parsed("https://example.com/"), kClick);
  new_window(parsed("file:///etc/passwd"), kClick);
  EXPECT_THAT(log.opened, ElementsAre("https://example.com/"));
}

TEST_F(NavigationHooks, TheAddressThatAnsweredADownloadIsJudgedAndNeverOpened) {
  const auto navigate =
      navigation_hook(kAppHost, launcher, std::make_shared<OpenerBound>(), unhurried);
  EXPECT_TRUE(navigate(parsed("https://app.tarvorecords.es/files/a.wav"),
                       shell::NavigationCause::kDownload));
  // The same kind of address would be opened outside after a click. Here the cause is a download,
  // so it is refused and the log stays empty.
  EXPECT_FALSE(
      navigate(parsed("https://cdn.example.com/a.wav"), shell::NavigationCause::kDownload));
  EXPECT_THAT(log.opened, IsEmpty());
}

TEST_F(NavigationHooks, APageOnItsOwnOpensOneAddressAtATime) {
  OpenerBound::Clock::time_point now{};
  // A lambda without captures can't use the local variable now, but it can use a static one, so
  // the test moves the hook's clock through this pointer.
  static OpenerBound::Clock::time_point* clock = nullptr;
  clock = &now;
  const auto new_window =
      new_window_hook(kAppHost, launcher, std::make_shared<OpenerBound>(), [] { return *clock; });
  // All twenty requests come at the same instant because now does not move in the loop, so only
  // the first finds the page's turn free.
  for (int i = 0; i < 20; ++i)
    new_window(parsed("https://example.com/" + std::to_string(i)), kOnItsOwn);
  EXPECT_THAT(log.opened, ElementsAre("https://example.com/0"));
  // Addresses that could never be opened do not spend the page's turn.
  now += OpenerBound::kQuietSpan;
  // This and the next request share one instant. If the file address counted as an opening, the
  // checkout page after it would be held back.
  new_window(parsed("file:///etc/passwd"), kOnItsOwn);
  new_window(parsed("https://pay.example.com/checkout"), kOnItsOwn);  // a late pop-up
  EXPECT_THAT(log.opened, ElementsAre("https://example.com/0", "https://pay.example.com/checkout"));
}

// One row: at a time (seconds from the start), an address asked for, how, and whether it
// opens.
struct Asked {
  int at;
  const char* address;
  shell::NavigationCause cause;
  bool opens;
};

TEST(OpenerBound, OpensAsOftenAsTheUsersGesturesAndRarelyOtherwise) {
  // In the second case the page's turn is free again at 4 and 8 seconds, so it is the remembered
  // address that holds the request back. The click at 9 goes through regardless, and at 400, which
  // is 380 seconds after the last request, the address has been forgotten. In the third case
  // clicks are held back only within the same moment: the second address opens at 1 and again at
  // 2.
  const std::vector<std::pair<const char*, std::vector<Asked>>> cases = {
      {"a page on its own: one every few seconds",
       {{0, "https://a.example/", kOnItsOwn, true},
        {1, "https://b.example/", kOnItsOwn, false},
        {2, "https://c.example/", kOnItsOwn, false},
        {3, "https://d.example/", kOnItsOwn, true}}},
      {"the same address again and again: once",
       {{0, "https://a.example/", kOnItsOwn, true},
        {4, "https://a.example/", kOnItsOwn, false},
        {8, "https://a.example/", kOnItsOwn, false},
        {9, "https://a.example/", kClick, true},
        {20, "https://a.example/", kOnItsOwn, false},
        {400, "https://a.example/", kOnItsOwn, true}}},
      {"the user's clicks: one opening per moment",
       {{0, "https://a.example/", kClick, true},
        {0, "https://b.example/", kClick, false},
        {0, "https://c.example/", kClick, false},
        {1, "https://b.example/", kClick, true},
        {2, "https://b.example/", kClick, true}}},
      {"a click does not spend the page's own turn",
       {{0, "https://a.example/", kClick, true},
        {0, "https://b.example/", kOnItsOwn, true},
        {1, "https://c.example/", kOnItsOwn, false}}},
  };
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    // A new bound for each case, as it carries its memory from step to step. Within a case the
    // times never go back.
    OpenerBound bound;
    for (const Asked& step : steps) {
      SCOPED_TRACE(step.address);
      EXPECT_EQ(bound.allow(step.address, step.cause,
                            OpenerBound::Clock::time_point{} + std::chrono::seconds(step.at)),
                step.opens);
    }
  }
}

TEST(OpenerBound, ForgetsTheOldestAddressesFirst) {
  OpenerBound bound;
  const OpenerBound::Clock::time_point start{};
  // Requests come exactly one quiet span apart, so the page's turn is free each time and a refusal
  // can only mean that the address is remembered.
  const auto turn = [&](std::size_t i) { return start + i * OpenerBound::kQuietSpan; };
  // The loop includes kRemembered itself, so it asks for one address more than the bound keeps,
  // and the last one pushes out the first.
  for (std::size_t i = 0; i <= OpenerBound::kRemembered; ++i) {
    EXPECT_TRUE(bound.allow("https://x.example/" + std::to_string(i), kOnItsOwn, turn(i)));
  }
  // The first was forgotten to make room; the latest is still remembered.
  const std::size_t next = OpenerBound::kRemembered + 1;
  EXPECT_TRUE(bound.allow("https://x.example/0", kOnItsOwn, turn(next)));
  // The 64 is written out, so it does not follow kRemembered. With a smaller limit the loop would
  // never have asked for this address, and it would be allowed.
  EXPECT_FALSE(bound.allow("https://x.example/64", kOnItsOwn, turn(next + 1)));
}

}  // namespace
}  // namespace tarvo::app
