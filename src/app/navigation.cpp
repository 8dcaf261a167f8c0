/*
 * Decides whether a URL stays in the main window and passes external ones to the default
 * application. Both hooks ask is_internal first; what it rejects goes to open_bounded, which
 * applies the scheme check, then the rate bound, then the opener. The navigation hook also answers
 * whether the load may proceed, while the new-window hook returns nothing.
 */
#include "app/navigation.hpp"

#include <array>

#include "app/constants.hpp"
#include "app/external.hpp"
#include "shell/app_local.hpp"

namespace tarvo::app {

namespace {

// host ends with "." followed by domain: whole labels only, never "evilstripe.com".
bool is_under(std::string_view host, std::string_view domain) {
  // The length test must come first: for equal strings the index of the dot would wrap below zero.
  // "app.stripe.com" has 14 characters and the domain 10, so index 3 is checked and holds the dot;
  // in "evilstripe.com" it holds "l".
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// The sign-in host matches exactly, without subdomains, and the Supabase domain matches through
// subdomains alone, so its bare name is external.
bool is_internal_host(std::string_view host, std::string_view app_host) {
  return host == "localhost" || host == "127.0.0.1" ||                                           //
         host == shell::kAppLocalHttpHost ||                                                     //
         host == app_host || is_under(host, app_host) ||                                         //
         host == kSecondDomain || is_under(host, kSecondDomain) || host == kGoogleSignInHost ||  //
         is_under(host, kSupabaseProjectDomain) ||                                               //
         host == kStripeDomain || is_under(host, kStripeDomain);
}

// Only what may be opened at all counts against the bound.
void open_bounded(shell::Launcher& launcher, OpenerBound& bound, const url::Url& url,
                  shell::NavigationCause cause, OpenerBound::Clock::time_point now) {
  if (safe_to_open_externally(url) && bound.allow(url.href(), cause, now)) {
    open_external(launcher, url);
  }
}

}  // namespace

bool is_internal(const url::Url& url, std::string_view app_host) {
  static constexpr std::array<std::string_view, 6> kInternalSchemes = {
      shell::kAppLocalScheme, shell::kIpcScheme, shell::kAssetScheme, "blob", "data", "about"};
  const std::string_view scheme = url.scheme();
  for (const std::string_view internal : kInternalSchemes) {
    if (scheme == internal) return true;
  }
  // The schemes above are accepted whatever their host; mailto, tel and the like end here as
  // external before a host is looked at.
  if (scheme != "http" && scheme != "https") return false;
  return is_internal_host(url.host_view(), app_host);
}

shell::NavigationHook navigation_hook(std::string app_host, shell::Launcher& launcher,
                                      std::shared_ptr<OpenerBound> bound,
                                      OpenerBound::Clock::time_point (*now)()) {
  // The launcher is held by reference and has to outlive the hook. The clock is stored as a
  // function and read at each event, since a time taken here would never advance.
  return [app_host = std::move(app_host), &launcher, bound = std::move(bound), now](
             const url::Url& url, shell::NavigationCause cause) {
    if (is_internal(url, app_host)) return true;
    if (cause != shell::NavigationCause::kDownload)
      open_bounded(launcher, *bound, url, cause, now());
    return false;
  };
}

// Without a bound argument each hook would count alone; build_main_window gives both the same one,
// so a click that causes a navigation and a new window within a second opens one address.
shell::NewWindowHook new_window_hook(std::string app_host, shell::Launcher& launcher,
                                     std::shared_ptr<OpenerBound> bound,
                                     OpenerBound::Clock::time_point (*now)()) {
  return [app_host = std::move(app_host), &launcher, bound = std::move(bound), now](
             const url::Url& url, shell::NavigationCause cause) {
    if (!is_internal(url, app_host)) open_bounded(launcher, *bound, url, cause, now());
  };
}

}  // namespace tarvo::app
