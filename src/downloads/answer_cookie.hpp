// Whether a cookie that a download's answer sets may go into the user's cookie store. The
// store takes whatever it is handed, so the rules browsers keep for an answer's cookies are
// kept here: a Secure cookie only from https (a plain-http answer cannot plant a cookie
// that claims a secure origin), and the name prefixes that promise more
// ("__Secure-": Secure, from https; "__Host-": the same, for this host alone and every path).
#pragma once

#include <string_view>

namespace tarvo::downloads {

struct AnswerCookie {
  std::string_view name;
  bool secure = false;
  bool host_only = false;  // set without a Domain attribute
  std::string_view path;
};

bool may_keep_cookie(const AnswerCookie& cookie, bool over_https);

}  // namespace tarvo::downloads
