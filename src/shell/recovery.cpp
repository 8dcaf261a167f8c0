/*
 * Decides how a window returns after its web process dies. CrashBudget tells whether to reload at
 * once, and recovery_page builds the splash address, carrying the page to return to and the start
 * mode in its query. That return value is escaped once, when a foreign address first enters it,
 * and copied as it stands on later rounds.
 */
#include "shell/recovery.hpp"

#include "shell/app_local.hpp"

namespace tarvo::shell {

namespace {

// Every byte but the unreserved ones escaped, as a query value needs.
std::string query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Unsigned, since a negative char would index outside kHex below.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

bool is_shells_own(std::string_view uri) {
  // The slash keeps out a longer host that merely begins with the origin's text.
  return uri.empty() || uri.starts_with(std::string(kAppLocalOrigin) + "/");
}

bool CrashBudget::reload_at_once(Clock::time_point now) {
  deaths_.add(now);
  // The death just added counts too: with kDeaths at 3, the third within 60 seconds gives false.
  return deaths_.count(now) < kDeaths;
}

std::string recovery_page(std::string_view first_page, std::string_view shown_uri,
                          RecoveryStart start) {
  std::string page = std::string(kAppLocalOrigin) + "/" + std::string(first_page);
  std::string query;
  if (!is_shells_own(shown_uri)) {
    query += "return=" + query_value(shown_uri);
  } else if (const std::size_t at = shown_uri.find("?return="); at != std::string_view::npos) {
    // Already on the way back: keep going to the same page (the value is encoded already).
    const std::string_view rest = shown_uri.substr(at + 8);
    // Cutting at '&' drops the earlier round's mode, so flags don't pile up.
    query += "return=" + std::string(rest.substr(0, rest.find('&')));
  }
  const char* mode = start == RecoveryStart::kOffline    ? "offline=1"
                     : start == RecoveryStart::kInsecure ? "insecure=1"
                     : start == RecoveryStart::kCrashed  ? "crashed=1"
                                                         : nullptr;
  if (mode != nullptr) query += std::string(query.empty() ? "" : "&") + mode;
  return query.empty() ? page : page + "?" + query;
}

}  // namespace tarvo::shell
