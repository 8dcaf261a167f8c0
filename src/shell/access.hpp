// Whether a page may ask the shell for an operation: the grant table of the context,
// judged by the page that really asks (never by what its script says) and its window.
#pragma once

#include <string_view>

#include "shell/context.hpp"
#include "url/url.hpp"

namespace tarvo::shell {

// The shell's own pages: those under the app-local origin.
bool is_app_local(const url::Url& page);

// Allowed when an entry of the operation fits the page (app-local, or remote with its URL
// matching the entry's origin pattern) and one of its web-view or window patterns matches.
// Operations without entries, and any explicit refusal, are refused.
bool access_allowed(const Context& context, std::string_view operation,
                    std::string_view window_label, std::string_view webview_label,
                    const url::Url& page);

// Whether any entry of the table lets the page ask the shell for something from this
// window: the shell's own pages and the studio's. Only such a page is trusted with more
// than the web gives it, such as files dropped on it from another program.
bool page_uses_shell(const Context& context, std::string_view window_label,
                     std::string_view webview_label, const url::Url& page);

}  // namespace tarvo::shell
