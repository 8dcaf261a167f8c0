// Name splitting and numbering: the result is always the folder joined with some name,
// and with every candidate taken it is the first one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "downloads/unique_path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (name.find('/') != std::string::npos) return 0;  // one path component only
  int asked = 0;
  const auto all_taken = [&](const std::string&) { return ++asked > 0; };
  const std::string path = tarvo::app::unique_path("/downloads", name, all_taken);
  if (path != "/downloads/" + name || asked != 1000) std::abort();
  const auto second_free = [&](const std::string& candidate) {
    return candidate == "/downloads/" + name;
  };
  const std::string numbered = tarvo::app::unique_path("/downloads", name, second_free);
  if (numbered.rfind("/downloads/", 0) != 0 || numbered.find(" (1)") == std::string::npos) {
    std::abort();
  }
  return 0;
}
