// Which URLs stay in the main window, and the hooks that send the others to the user's
// default application.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/opener_bound.hpp"
#include "shell/shell.hpp"
#include "url/url.hpp"

namespace tarvo::app {

// True when url belongs in the main window: the shell's own pages, blob, data and about
// URLs, and http(s) pages on loopback, the app host and its subdomains, the studio's second
// domain and its subdomains, Google's sign-in host, Stripe and Supabase projects. Plain byte
// comparisons on the parser's serialised scheme and host.
bool is_internal(const url::Url& url, std::string_view app_host);

// Lets internal navigations go ahead; cancels external ones and opens them outside, as
// often as bound lets pages open things (shared with the new-window hook). The address
// that answered a download is only judged.
shell::NavigationHook navigation_hook(
    std::string app_host, shell::Launcher& launcher,
    std::shared_ptr<OpenerBound> bound = std::make_shared<OpenerBound>(),
    OpenerBound::Clock::time_point (*now)() = OpenerBound::Clock::now);

// Opens no window, ever; an external URL asked for in one is opened outside, within bound.
shell::NewWindowHook new_window_hook(
    std::string app_host, shell::Launcher& launcher,
    std::shared_ptr<OpenerBound> bound = std::make_shared<OpenerBound>(),
    OpenerBound::Clock::time_point (*now)() = OpenerBound::Clock::now);

}  // namespace tarvo::app
