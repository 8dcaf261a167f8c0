/*
 * Checks how the studio's address is read from the environment, reduced to a host, and written
 * into the script that a page runs first. app_url gives the text, app_host parses it, and
 * init_script turns it into JavaScript. Table rows run under SCOPED_TRACE, so a failure names its
 * row. The last test needs node on the PATH, because it runs the script there and compares the
 * result byte by byte.
 */
#include "app/target.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tarvo::app {
namespace {

class AppUrl : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so a value left here would reach later tests.
  void TearDown() override { unsetenv("TARVO_APP_URL"); }
};

// Nothing is parsed or tidied at this stage: capitals, the final slash and outer spaces all
// survive. Only a value that is not UTF-8 is replaced by the default.
TEST_F(AppUrl, ComesFromTheEnvironmentUnchanged) {
  const struct {
    const char* value;  // nullptr: unset
    const char* expected;
  } cases[] = {
      {nullptr, "https://app.tarvorecords.es"},
      {"", ""},
      {"http://LOCALHOST:3000/Path/", "http://LOCALHOST:3000/Path/"},
      {"  not a url ", "  not a url "},
      {"https://estudío.example", "https://estudío.example"},
      {"http://x/\xff\xfe", "https://app.tarvorecords.es"},  // not UTF-8: as if unset
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("TARVO_APP_URL", c.value, 1);
    } else {
      // setenv cannot take a null value, so the null row removes the variable instead.
      unsetenv("TARVO_APP_URL");
    }
    EXPECT_EQ(app_url(), c.expected);
  }
}

// The host comes out in normal form: lower case, without user, port or path, but with IPv6
// brackets and a final dot kept. In 0x7f.1, 0x7f is 127 and the last part fills the other three
// bytes, giving 127.0.0.1.
TEST(AppHost, IsTheSerialisedHostOrTheDefault) {
  const struct {
    const char* origin;
    const char* host;
  } cases[] = {
      {"https://app.tarvorecords.es", "app.tarvorecords.es"},
      {"HTTP://Studio.Example.COM:8080/base/path", "studio.example.com"},
      {"https://user:pass@[::1]:443/", "[::1]"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"https://estudío.example", "xn--estudo-7va.example"},
      {"https://app.tarvorecords.es./", "app.tarvorecords.es."},
      {"localhost:3000", "app.tarvorecords.es"},  // scheme "localhost", no host
      {"", "app.tarvorecords.es"},
      {"not a url", "app.tarvorecords.es"},
      {"mailto:estudio@tarvorecords.es", "app.tarvorecords.es"},
      {"http://exa mple.com/", "app.tarvorecords.es"},
      {"file:///srv/app", ""},  // a file URL has a host, and it is empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(app_host(c.origin), c.host);
  }
}

TEST(InitScript, IsOneLineSettingTheGlobalsAndTheMarkerClass) {
  EXPECT_EQ(init_script("https://app.tarvorecords.es", "desktop"),
            "window.__TARVO_TARGET__ = \"https://app.tarvorecords.es\"; "
            "window.__TARVO_MODE__ = \"desktop\"; "
            "document.documentElement.classList.add('tarvo-desktop');");
}

TEST(InitScript, EscapesWhatCouldBreakOrHideInTheLiteral) {
  const struct {
    std::string text;
    std::string literal;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"l\nc\rt\t", R"("l\nc\rt\t")"},
      {std::string("n\0x", 3), R"("n\0x")"},
      {std::string("n\0"
                   "7",
                   3),
       R"("n\u{0}7")"},  // "\07" would be an octal escape
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},
      {"e\u0301", R"("e\u{301}")"},                  // combining acute accent
      {"\ue000", R"("\u{e000}")"},                   // private use
      {"\U000e0001\u00ad", R"("\u{e0001}\u{ad}")"},  // format characters
      {"\u0378", R"("\u{378}")"},                    // unassigned
      {"\u00a0\u3000 ", R"("\u{a0}\u{3000} ")"},     // spaces other than U+0020
      {"\x7f\x01", R"("\u{7f}\u{1}")"},
      {"ñ'é€😀", "\"ñ'é€😀\""},  // copied as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(js_string_literal(c.text), c.literal);
  }
}

std::string hex(const std::string& bytes) {
  std::string out;
  char byte[3];
  // unsigned char matters: a signed byte such as 0xc3 would widen to ffffffc3 and be cut to "ff".
  // The buffer holds two digits and the terminator.
  for (const unsigned char c : bytes) {
    std::snprintf(byte, sizeof byte, "%02x", c);
    out += byte;
  }
  return out;
}

// A real JavaScript engine reads the script back to the very same text.
TEST(InitScript, EvaluatesBackToTheSameTextInNode) {
  // The NULs are joined on as one-character strings, since a plain literal would end at the first.
  const std::string value = std::string("a\"b\\c\nd\re\tf") + std::string(1, '\0') + "7" +
                            std::string(1, '\0') + "g\u2028h\u2029i" + "e\u0301" + "\ue000" +
                            "\u0378" + "\U0010FFFD" + "ñ'`${x}</script>";
  const std::string script = init_script(value, "desktop");
  ASSERT_EQ(script.find('\n'), std::string::npos);
  ASSERT_EQ(script.find('\r'), std::string::npos);
  ASSERT_EQ(script.find("\u2028"), std::string::npos);

  const std::string path = ::testing::TempDir() + "init_script_check.js";
  {
    std::ofstream js(path);
    js << "'use strict';\n"
          "let marker = null;\n"
          "const window = {};\n"
          "const document = {documentElement: {classList: {add(c) { marker = c; }}}};\n"
       << script << "\n"
       << "process.stdout.write(Buffer.from(window.__TARVO_TARGET__, 'utf8').toString('hex') +"
          " ' ' + window.__TARVO_MODE__ + ' ' + marker);\n";
  }
  FILE* node = popen(("node " + path).c_str(), "r");
  ASSERT_NE(node, nullptr);
  std::array<char, 4096> buffer{};
  // The target comes back as hex, so its NULs and line breaks cannot upset fgets or the appending
  // of C strings.
  std::string output;
  while (fgets(buffer.data(), buffer.size(), node) != nullptr) output += buffer.data();
  // A script that does not parse gives a nonzero status, and so does a shell that finds no node.
  ASSERT_EQ(pclose(node), 0) << "node could not run the script";
  EXPECT_EQ(output, hex(value) + " desktop tarvo-desktop");
}

}  // namespace
}  // namespace tarvo::app
