// How deeply a JSON text nests, counted without building it: values nested beyond the
// bound would make the JSON library recurse until the stack ends.
#pragma once

#include <string_view>

namespace tarvo::shell {

inline constexpr int kMaxNesting = 64;

// The deepest nesting of arrays and objects; brackets inside strings do not count.
int json_nesting(std::string_view text);

}  // namespace tarvo::shell
