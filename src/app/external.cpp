#include "app/external.hpp"

#include "url/ascii.hpp"
#include "url/percent_encoding.hpp"

namespace tarvo::app {

namespace {

// Some mail programs attach the local file that a mailto URL's "attach" or "attachment"
// header names. They read the text they are handed each in their own way: split on "&",
// ";" or "#", fragment included, escapes decoded once or more, spaces dropped. Rather than
// guess which header a given program would see, the whole text is judged: a mailto that
// mentions "attach" anywhere, in any case and however deeply escaped, goes nowhere. The
// studio never needs the word in a mail link; a subject that holds it is not worth a leak.
bool mentions_attach(std::string_view text) {
  // Each round of decoding shortens escaped text, so text still changing after a few
  // rounds is built to hide something and counts as a mention.
  static constexpr int kDecodeRounds = 4;
  std::string decoded(text);
  for (int round = 0;; ++round) {
    std::string again = url::percent_decode(decoded);
    if (again == decoded) break;
    if (round == kDecodeRounds) return true;
    decoded = std::move(again);
  }
  std::string letters;
  for (const char c : decoded) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ' && byte != 0x7F) letters += static_cast<char>(url::ascii_lower(byte));
  }
  return letters.find("attach") != std::string::npos;
}

// text: exactly what the opener would be given for url.
bool safe_to_open(const url::Url& url, std::string_view text) {
  const std::string& scheme = url.scheme();
  if (scheme == "http" || scheme == "https" || scheme == "tel") return true;
  return scheme == "mailto" && !mentions_attach(text);
}

}  // namespace

bool safe_to_open_externally(const url::Url& url) { return safe_to_open(url, url.href()); }

void open_external(shell::Launcher& launcher, const url::Url& url) {
  if (!safe_to_open_externally(url)) return;
  (void)launcher.open_external(url.href());  // a missing opener changes nothing
}

void open_external(shell::Launcher& launcher, std::string_view url_text) {
  const auto url = url::parse(url_text);
  if (!url || !safe_to_open(*url, url_text)) return;
  (void)launcher.open_external(std::string(url_text));
}

}  // namespace tarvo::app
