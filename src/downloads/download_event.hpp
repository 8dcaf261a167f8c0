// Downloads as the shell reports them to the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "downloads/reserved_file.hpp"
#include "url/url.hpp"

namespace tarvo::shell {

// Why a download did not complete.
enum class DownloadFailure {
  kNone,
  kConnection,   // the connection was lost or never made
  kCertificate,  // the server's certificate is not one the system trusts: never accepted
  kServer,       // the server answered with an error
  kDiskFull,
  kFolderMissing,   // the folder to save into does not exist
  kWrite,           // the file could not be written for another reason
  kDigestMismatch,  // the saved bytes differ from the digest the server declared
  kCancelled,       // stopped by the program itself
};

// Which file a path named at one moment, to tell it from one put there later.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct DownloadEvent {
  // Resumed: a download of an earlier run carries on into destination, whose name the
  // empty file reservation still holds if nothing has changed it; the hook may give
  // another destination, reserved for it, and false drops the download. Restarted: the
  // server cannot carry the download on, and it starts over from its first byte.
  enum class Kind { kRequested, kFinished, kResumed, kRestarted };
  Kind kind = Kind::kRequested;
  // One number per download, the same in its request and its finish.
  std::uint64_t download = 0;
  url::Url url;
  // Requested: where the shell proposes to save the file, which the hook may replace;
  // nothing is written before the hook answers. Finished: the file written, if any (under
  // another free name of the same folder when the reserved one was taken meanwhile); the
  // hook leaves in it where the file is once it is done with it (the set-aside name of
  // one that failed its digest, empty when nothing was kept), which the downloads panel
  // then shows. A download the shell started that fails before any answer finishes
  // without a request: its destination is then the bare name it would have been saved
  // under.
  std::string destination;
  // Finished: true only when the whole file was saved and, when the server declared a
  // digest of it, the saved bytes match that digest.
  bool success = false;
  // Requested: the hook has created the destination, empty, for this download alone, so
  // the shell writes into it; false: the shell creates it and replaces nothing there.
  bool reserved = false;
  // Requested and finished: the page started the download on its own, with no input of the
  // user's to the window a moment before (a page's timer, a script at load), and nobody
  // asked for it in the program either.
  bool unasked = false;
  // Requested: when the engine began the download, at the click, before any answer came
  // (a slow server answers the links of one click far apart); none: when requested.
  std::optional<std::chrono::steady_clock::time_point> began{};
  // Finished without success: why. A digest mismatch leaves the saved bytes in place.
  DownloadFailure failure = DownloadFailure::kNone;
  // Finished: the window that started the download is on the screen with the keyboard
  // focus, so the user sees what happens in it.
  bool window_focused = false;
  // Finished: the file the engine wrote, as the destination named it when the engine
  // finished (before any checking); none when nothing was there.
  std::optional<FileIdentity> written{};
  // Finished without success: asks for the same download again, from its start (unset:
  // it cannot be asked again, as a form's answer cannot).
  std::function<void()> retry{};
  // Finished without success: the bytes so far are kept beside destination, whose empty
  // file still holds the name, for retry to carry on from.
  bool kept = false;
  // Finished with a digest mismatch: the shell has put the bytes straight under their
  // marked name, destination, without them ever standing under the delivery's name.
  bool set_aside = false;
  // Resumed: the file that held the name when the download was last under way, and, once
  // the hook has answered, the one that holds its destination.
  std::optional<ReservedFile> reservation{};
};

// Answers true to let a requested download go ahead, false to cancel it before anything is
// written; the answer to a finish is ignored.
using DownloadHook = std::function<bool(DownloadEvent& event)>;

}  // namespace tarvo::shell
