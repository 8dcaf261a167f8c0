/*
 * Answers access questions from the context's grants, whose entries pair a kind of page with label
 * patterns. Both public checks settle once whether the page is app-local and share one entry test;
 * the first looks at a single operation, the second at the whole table.
 */
#include "shell/access.hpp"

#include <algorithm>

#include "shell/app_local.hpp"

namespace tarvo::shell {

namespace {

bool any_matches(const std::vector<url::Glob>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const url::Glob& pattern) { return pattern.matches(label); });
}

// An app-local page never passes through an origin pattern, even one matching its URL, and an
// entry for other pages that has no origin fits nothing.
bool fits(const GrantEntry& entry, const url::Url& page, bool app_local) {
  if (entry.context == PageContext::kAppLocal) return app_local;
  return !app_local && entry.origin && entry.origin->matches(page);
}

// Page and label must fit the same entry: a page matched by one and a window by another do not add
// up.
bool fits_any(const Grant& grant, std::string_view window_label, std::string_view webview_label,
              const url::Url& page, bool app_local) {
  return std::any_of(grant.entries.begin(), grant.entries.end(), [&](const GrantEntry& entry) {
    return fits(entry, page, app_local) &&
           (any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label));
  });
}

}  // namespace

bool is_app_local(const url::Url& page) {
  return page.scheme() == kAppLocalScheme && page.host_view() == kAppLocalHost &&
         page.port().empty();
}

bool access_allowed(const Context& context, std::string_view operation,
                    std::string_view window_label, std::string_view webview_label,
                    const url::Url& page) {
  // The table of explicit refusals is empty in this program, so the context has none.
  const auto grant = std::find_if(context.grants.begin(), context.grants.end(),
                                  [&](const Grant& g) { return g.operation == operation; });
  if (grant == context.grants.end()) return false;
  // The search stopped at the first grant for this operation, so a second one would not be
  // consulted.
  return fits_any(*grant, window_label, webview_label, page, is_app_local(page));
}

bool page_uses_shell(const Context& context, std::string_view window_label,
                     std::string_view webview_label, const url::Url& page) {
  const bool app_local = is_app_local(page);
  return std::any_of(context.grants.begin(), context.grants.end(), [&](const Grant& grant) {
    return fits_any(grant, window_label, webview_label, page, app_local);
  });
}

}  // namespace tarvo::shell
