// Hashes a saved file off the main thread, so that checking a 2 GiB master against the
// server's digest leaves the window answering.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "downloads/digest.hpp"

namespace tarvo::shell::gtk {

// The file's digest; none when it could not be read to its end.
using HashDone = std::function<void(std::optional<std::vector<std::uint8_t>> digest)>;

// Reads the file a piece at a time (never whole into memory) on a worker of GLib's thread
// pool; done runs on the calling thread's main context, which must be running.
void hash_file(std::string path, DigestAlgorithm algorithm, HashDone done);

// The same, on the calling thread: what the worker runs.
std::optional<std::vector<std::uint8_t>> hash_file_now(const std::string& path,
                                                       DigestAlgorithm algorithm);

}  // namespace tarvo::shell::gtk
