// The bound on what a page sends: text within the nesting bound parses and copies without
// fault (the JSON library recurses per level while copying), whatever the text.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/json_bounds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (tarvo::shell::json_nesting(input) > tarvo::shell::kMaxNesting) return 0;
  const auto value = nlohmann::json::parse(input, nullptr, false);
  const nlohmann::json copy = value;
  (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
