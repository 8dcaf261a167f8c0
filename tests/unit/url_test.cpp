#include "url/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tarvo::url {
namespace {

std::string host_with_port(const Url& url) {
  return url.port().empty() ? url.host() : url.host() + ":" + url.port();
}

// Every case of the web platform's URL test suite: the parse result must match each
// expected serialisation, and expected failures must fail.
TEST(UrlTestSuite, EveryCaseMatches) {
  std::ifstream file(TARVO_URL_TESTDATA);
  ASSERT_TRUE(file) << "cannot read " << TARVO_URL_TESTDATA;
  const auto cases = nlohmann::json::parse(file);
  int checked = 0;
  for (const auto& test : cases) {
    if (!test.is_object()) continue;  // comments
    const std::string input = test["input"];
    std::optional<Url> base;
    if (!test["base"].is_null()) {
      base = parse(test["base"].get<std::string>());
      ASSERT_TRUE(base) << "base does not parse: " << test["base"];
    }
    const auto url = parse(input, base ? &*base : nullptr);
    ++checked;
    SCOPED_TRACE("input " + test["input"].dump() + " base " + test["base"].dump());
    if (test.value("failure", false)) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << "expected " << test["href"];
    EXPECT_EQ(url->href(), test["href"]);
    EXPECT_EQ(url->scheme() + ":", test["protocol"]);
    EXPECT_EQ(url->username(), test["username"]);
    EXPECT_EQ(url->password(), test["password"]);
    EXPECT_EQ(host_with_port(*url), test["host"]);
    EXPECT_EQ(url->host(), test["hostname"]);
    EXPECT_EQ(url->port(), test["port"]);
    EXPECT_EQ(url->pathname(), test["pathname"]);
    EXPECT_EQ(url->search(), test["search"]);
    EXPECT_EQ(url->hash(), test["hash"]);
  }
  EXPECT_GT(checked, 800);
}

struct HostCase {
  const char* input;
  const char* scheme;
  const char* host;
  bool has_host;
};

// What the program relies on when it decides which pages stay inside the window.
TEST(UrlParse, SchemeAndHostAsTheProgramReadsThem) {
  const HostCase cases[] = {
      {"HTTPS://App.TarvoRecords.ES/Path", "https", "app.tarvorecords.es", true},
      {"http://127.1/", "http", "127.0.0.1", true},
      {"http://0x7f.0.0.1/", "http", "127.0.0.1", true},
      {"http://0177.0.0.1:8080/", "http", "127.0.0.1", true},
      {"http://2130706433/", "http", "127.0.0.1", true},
      {"http://[0:0:0:0:0:0:0:1]/", "http", "[::1]", true},
      {"localhost:3000", "localhost", "", false},
      {"https://estudío.example/", "https", "xn--estudo-7va.example", true},
      {"https://app.tarvorecords.es./", "https", "app.tarvorecords.es.", true},
      {"https://user:pw@app.tarvorecords.es:8443/", "https", "app.tarvorecords.es", true},
      {"mailto:estudio@tarvorecords.es", "mailto", "", false},
      {"file:///tmp/x", "file", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = parse(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->has_host(), c.has_host);
  }
}

TEST(UrlParse, RejectsHostsThatCannotBe) {
  for (const char* input :
       {"http://", "https://exa mple.com/", "http://a%00b/", "http://1.2.3.256/", "http://[::1/",
        "http://xn--/", "http://ex%41mple.com:99999/"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse(input));
  }
}

// Whatever the bytes, parsing ends with a value or a failure: no crash, no overread.
TEST(UrlParse, HostileBytesNeverBreakIt) {
  const std::string cases[] = {
      std::string("http://a\xff\xfe/\xc3", 11),
      std::string("http://exa\0mple.com/", 20),
      std::string("\x01\x02 http://x/\x7f\x80 ", 15),
      std::string("https://\xed\xa0\x80.com/", 15),  // an encoded surrogate
      std::string("http://[", 8),
      std::string("sc://\xf4\x90\x80\x80/", 10),
  };
  for (const auto& input : cases) EXPECT_NO_FATAL_FAILURE((void)parse(input));

  const std::string big_path = "https://app.tarvorecords.es/" + std::string(1 << 20, 'a');
  const auto url = parse(big_path);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->pathname().size(), (1u << 20) + 1);

  const std::string big_host = "https://" + std::string(1 << 20, 'b') + "/";
  const auto long_host = parse(big_host);
  ASSERT_TRUE(long_host);
  EXPECT_EQ(long_host->host().size(), 1u << 20);

  EXPECT_FALSE(parse("http://" + std::string(1 << 20, '%')));
  EXPECT_FALSE(parse("http://x:" + std::string(1 << 20, '9')));
  EXPECT_FALSE(parse("http://[" + std::string(1 << 20, ':') + "]"));
  const auto dots = parse("http://" + std::string(1 << 20, '.') + "0x1/");
  EXPECT_FALSE(dots);
}

TEST(UrlParse, InvalidUtf8ReadsAsReplacementCharacter) {
  const auto url = parse(std::string("https://x/\xff?\xc3#\xe2\x82", 17));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->pathname(), "/%EF%BF%BD");
  EXPECT_EQ(url->search(), "?%EF%BF%BD");
  EXPECT_EQ(url->hash(), "#%EF%BF%BD");
}

}  // namespace
}  // namespace tarvo::url

namespace tarvo::url {
namespace {

std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

TEST(UrlParse, MegabyteHostsOfNonAsciiAndPunycodeLabelsGetTheStandardsAnswer) {
  struct Case {
    const char* label;
    const char* ascii;  // what each label becomes; null: the host is refused
  };
  const Case cases[] = {
      {"\xc3\xa9.", "xn--9ca."},                    // é
      {"xn--9ca.", "xn--9ca."},                     // é, already encoded
      {"E\xcc\x81.", "xn--9ca."},                   // e and a combining acute: normalised first
      {"caf\xc3\xa9\xe3\x80\x82", "xn--caf-dma."},  // an ideographic full stop splits too
      {"xn--a.", nullptr},                          // not punycode
      {"a\xe2\x80\x8d.", nullptr},                  // a joiner outside its context
  };
  for (const Case& c : cases) {
    for (const std::size_t bytes : {std::size_t{60}, std::size_t{3000}, std::size_t{2} << 20}) {
      SCOPED_TRACE(std::string(c.label) + " x " + std::to_string(bytes));
      const std::string host = repeated(c.label, bytes);
      const auto url = parse("https://" + host + "/");
      if (c.ascii == nullptr) {
        EXPECT_FALSE(url);
        continue;
      }
      ASSERT_TRUE(url);
      const std::size_t labels = host.size() / std::string_view(c.label).size();
      EXPECT_EQ(url->host(), repeated(c.ascii, labels * std::string_view(c.ascii).size()));
    }
  }
}

TEST(UrlParse, LongHostsKeepTheAnswerOfShortOnesAcrossTheLengthWhereConversionChanges) {
  // Short names are converted whole, as the standard does; past 4 KiB label by label. Each
  // pattern gets the same answer at every length. With a right-to-left label in the name,
  // every label is held to the bidi rule: "1a" cannot stand beside a Hebrew label.
  const struct {
    const char* label;
    const char* last;
    bool accepted;
  } cases[] = {
      {"1a.", "\xd7\x90", false}, {"\xd7\x90.", "xn--4db", true},
      {"1a.", "xn--4db", false},  // an encoded label counts by what it decodes to
      {"\xc3\xa9.", "a", true},   {"a\xc2\xad.", "b", true},  // a soft hyphen maps to nothing
  };
  for (const auto& c : cases) {
    for (const std::size_t bytes :
         {std::size_t{90}, std::size_t{4093}, std::size_t{4097}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.label) + c.last + " x " + std::to_string(bytes));
      EXPECT_EQ(parse("https://" + repeated(c.label, bytes) + c.last + "/").has_value(),
                c.accepted);
    }
  }
}

}  // namespace
}  // namespace tarvo::url
