// Which cookies a download's answer may put into the user's store.
#include "downloads/answer_cookie.hpp"

#include <gtest/gtest.h>

namespace tarvo::downloads {
namespace {

TEST(AnswerCookie, KeepsWhatTheEnginesStoreWouldKeep) {
  struct Case {
    AnswerCookie cookie;
    bool over_https;
    bool kept;
  };
  const Case cases[] = {
      {{"sesion", false, false, "/descargas"}, false, true},
      {{"sesion", false, false, "/"}, true, true},
      {{"sesion", true, false, "/"}, true, true},
      {{"sesion", true, false, "/"}, false, false},  // Secure over plain http
      {{"__Secure-id", true, false, "/x"}, true, true},
      {{"__Secure-id", false, false, "/"}, true, false},
      {{"__Secure-id", true, false, "/"}, false, false},
      {{"__secure-id", false, false, "/"}, true, false},  // the prefix in any case
      {{"__Host-id", true, true, "/"}, true, true},
      {{"__Host-id", true, false, "/"}, true, false},  // with a Domain attribute
      {{"__Host-id", true, true, "/descargas"}, true, false},
      {{"__Host-id", false, true, "/"}, true, false},
      {{"__HOST-id", true, false, "/"}, true, false},
      {{"__Host-id", true, true, "/"}, false, false},
      {{"_Host-id", false, false, "/a"}, true, true},  // not the prefix
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_keep_cookie(c.cookie, c.over_https), c.kept)
        << c.cookie.name << " secure=" << c.cookie.secure << " host_only=" << c.cookie.host_only
        << " path=" << c.cookie.path << " https=" << c.over_https;
  }
}

}  // namespace
}  // namespace tarvo::downloads
