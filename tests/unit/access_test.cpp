/*
 * Checks which shell operations a page may call, judged by its address and the label of its
 * window. The context is built from the compiled-in configuration, so a change to the shipped
 * grants shows up here. One test parses each page address and asks access_allowed about two
 * samples of operations, then requires page_uses_shell to agree with those answers. The other runs
 * the whole grant table against one local and one remote page and compares the totals.
 */
#include "shell/access.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context_builder.hpp"

namespace tarvo::shell {
namespace {

// The operations granted to the studio's own HTTPS pages, and a sample of the others.
const std::vector<std::string> kRemoteRows = {"notification.notify",
                                              "notification.show",
                                              "notification.request_permission",
                                              "notification.is_permission_granted",
                                              "window.set_badge_count",
                                              "window.start_dragging",
                                              "window.toggle_maximize"};
// These have no grant for remote pages. A name that moves to the remote grants must move to the
// list above too, or the studio's pages fail the table below.
const std::vector<std::string> kAppLocalOnly = {"event.listen",
                                                "window.inner_size",
                                                "menu.create",
                                                "path.resolve",
                                                "app.name",
                                                "window.drag_region_toggle_maximize",
                                                "webview.toggle_devtools",
                                                "tray.create"};

TEST(AccessDecision, FollowsTheGrantTable) {
  const auto context = app::build_context(app::embedded_sources());
  ASSERT_TRUE(context) << context.error();
  struct Case {
    const char* page;
    const char* window;
    bool remote_rows;
    bool app_local_only;
  };
  // Port 443 is the default of https, so naming it changes nothing, while 8080 on the tarvo scheme
  // makes another origin. Subdomains of tarvo.studio match at any depth shown, but
  // "nottarvo.studio" does not, as no dot sets the name apart. The label "mainx" shows that "main"
  // must match in full, not as a prefix.
  const Case cases[] = {
      {"https://app.tarvorecords.es/dashboard?x=1#y", "main", true, false},
      {"https://app.tarvorecords.es:443/", "main", true, false},
      {"http://app.tarvorecords.es/", "main", false, false},        // plain HTTP
      {"https://beta.app.tarvorecords.es/", "main", false, false},  // the host exactly
      {"https://app.tarvorecords.es.evil.example/", "main", false, false},
      {"https://tarvo.studio/", "main", true, false},
      {"https://eu.tarvo.studio/x", "main", true, false},
      {"https://a.b.tarvo.studio/x", "main", true, false},
      {"https://nottarvo.studio/", "main", false, false},
      {"http://127.0.0.1:3000/", "main", false, false},  // a development server
      {"http://localhost:1420/", "main", false, false},
      {"tarvo://localhost/index.html", "main", true, true},  // the splash page: everything
      {"tarvo://localhost:8080/index.html", "main", false, false},
      {"tarvo://other/index.html", "main", false, false},
      {"http://tarvo.localhost/index.html", "main", false, false},
      {"tarvo://localhost/index.html", "other", false, false},  // only the main window
      {"https://app.tarvorecords.es/", "mainx", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " in " + c.window);
    const auto page = url::parse(c.page);
    ASSERT_TRUE(page);
    // The sample must agree as a whole: one operation that differs from its row's flag fails, and
    // its name is printed beside the page and window of the trace.
    for (const auto& operation : kRemoteRows) {
      EXPECT_EQ(access_allowed(*context, operation, c.window, c.window, *page), c.remote_rows)
          << operation;
    }
    for (const auto& operation : kAppLocalOnly) {
      EXPECT_EQ(access_allowed(*context, operation, c.window, c.window, *page), c.app_local_only)
          << operation;
    }
    // Any operation at all makes a page one that uses the shell.
    EXPECT_EQ(page_uses_shell(*context, c.window, c.window, *page),
              c.remote_rows || c.app_local_only);
  }
}

// Totals catch what the samples above cannot: a grant added to or dropped from either kind of
// page.
TEST(AccessDecision, AppLocalPagesMayUseAllOperationsAndUnknownOnesNone) {
  const auto context = app::build_context(app::embedded_sources());
  ASSERT_TRUE(context);
  const auto splash = *url::parse("tarvo://localhost/index.html");
  std::size_t allowed = 0;
  for (const auto& grant : context->grants) {
    allowed += access_allowed(*context, grant.operation, "main", "main", splash) ? 1 : 0;
  }
  // The grant table has 111 operations, so this total means that no grant is refused to the splash
  // page.
  EXPECT_EQ(allowed, 111u);
  const auto studio = *url::parse("https://app.tarvorecords.es/dashboard");
  std::size_t remote = 0;
  for (const auto& grant : context->grants) {
    remote += access_allowed(*context, grant.operation, "main", "main", studio) ? 1 : 0;
  }
  // Equals the number of grants that have a remote entry, as counted in the context tests. Both
  // figures change together when a grant is opened to remote pages.
  EXPECT_EQ(remote, 19u);
  // Asked from the splash page, which holds every grant, so a refusal can only come from the name.
  // Names match exactly: a bare group, capitals or a trailing space find nothing.
  for (const char* unknown :
       {"", "notification", "window.close", "NOTIFICATION.SHOW", "app.name "}) {
    EXPECT_FALSE(access_allowed(*context, unknown, "main", "main", splash)) << unknown;
  }
}

}  // namespace
}  // namespace tarvo::shell
