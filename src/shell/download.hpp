// Downloads as the shell reports them to the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "url/url.hpp"

namespace tarvo::shell {

struct DownloadEvent {
  enum class Kind { kRequested, kFinished };
  Kind kind = Kind::kRequested;
  // One number per download, the same in its request and its finish.
  std::uint64_t download = 0;
  url::Url url;
  // Requested: where the shell proposes to save the file, which the hook may replace;
  // nothing is written before the hook answers. Finished: the file written, if any.
  std::string destination;
  // Finished: true only when the whole file was saved.
  bool success = false;
  // Requested: the hook has created the destination, empty, for this download alone, so
  // the shell writes into it; false: the shell creates it and replaces nothing there.
  bool reserved = false;
};

// Answers true to let a requested download go ahead, false to cancel it before anything is
// written; the answer to a finish is ignored.
using DownloadHook = std::function<bool(DownloadEvent& event)>;

}  // namespace tarvo::shell
