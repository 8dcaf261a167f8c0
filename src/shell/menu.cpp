/*
 * Takes an accelerator text apart from the left, one modifier at a time, until a single key is
 * left.
 */
#include "shell/menu.hpp"

namespace tarvo::shell {

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  std::string_view rest = text;
  // A plus at the very end is the key, not a separator: "CmdOrCtrl++" sets primary, leaves "+" and
  // stops.
  for (std::size_t plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size();
       plus = rest.find('+')) {
    const std::string_view modifier = rest.substr(0, plus);
    bool* flag = modifier == "CmdOrCtrl" ? &accelerator.primary
                 : modifier == "Shift"   ? &accelerator.shift
                 : modifier == "Alt"     ? &accelerator.alt
                                         : nullptr;
    if (flag == nullptr || *flag) {
      return fail("the accelerator \"" + std::string(text) +
                  "\" has an unknown or repeated modifier");
    }
    *flag = true;
    rest.remove_prefix(plus + 1);
  }
  // Empty text, a trailing modifier name such as "Shift", a space and non-ASCII bytes all fail
  // here.
  if (rest.size() != 1 || rest[0] <= ' ' || rest[0] > '~') {
    return fail("the accelerator \"" + std::string(text) + "\" does not end in one key");
  }
  accelerator.key = rest[0];
  return accelerator;
}

}  // namespace tarvo::shell
