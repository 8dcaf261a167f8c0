// One download's bytes carried by the shell itself over HTTP (libsoup, the web engine's own
// HTTP library), with the request the engine would make: the user's cookies (and the
// cookies the answer sets, put back), the system's proxy and certificate trust, the
// engine's user agent and the referrer. The bytes gather in a partial file beside the
// file's reserved name (downloads/download_state.hpp) and take that name only once whole
// and checked against the server's digest. A cut carries on from the bytes on disk where
// the server allows (downloads/resume.hpp), by itself, with growing pauses, and at once
// when the network comes back.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloads/download_event.hpp"
#include "downloads/download_state.hpp"
#include "downloads/resume.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

// Moves from to to unless to exists; 0 or the errno of the failure.
int move_without_replacing(const std::string& from, const std::string& to);
// A download's bytes follow it to final_path when nothing stands in their way; else it
// starts over there.
void move_partial(downloads::PendingDownload& record, const std::string& final_path);
// The empty file that holds path for a download, as its record keeps it.
ReservedFile reserved_file_of(const std::string& path, const downloads::Reservation& reservation);

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  // kGivenUp: tries stopped bringing bytes, and the bytes so far are kept, with their
  // version, for the user to carry on from (resume) or throw away (cancel).
  enum class Phase { kConnecting, kReceiving, kWaiting, kPaused, kGivenUp, kVerifying, kEnded };

  // What a transfer tells its owner, on the main thread.
  class Listener {
   public:
    virtual ~Listener() = default;
    // Bytes arrived or the phase changed; a few times a second at most.
    virtual void progressed(Transfer& transfer) = 0;
    // The record changed in a way that must be kept before any more bytes are written
    // (another version of the file, more bytes safely on disk, a pause).
    virtual void record_changed(Transfer& transfer) = 0;
    // The server cannot carry the file on: it starts over, and bytes were lost. Once.
    virtual void started_over(Transfer& transfer) = 0;
    // The tries came to nothing and the bytes so far are kept: a failure, for now.
    virtual void gave_up(Transfer& transfer, DownloadFailure failure) = 0;
    // The end: kNone when the file stands whole under its name; written is that file.
    virtual void ended(Transfer& transfer, DownloadFailure failure,
                       std::optional<FileIdentity> written) = 0;
  };

  // What every transfer of the program shares.
  struct Network {
    SoupSession* session;
    WebKitCookieManager* cookies;
    GNetworkMonitor* monitor;
    NavigationHook navigation;  // judges each address a redirect leads to; unset: all go
    std::chrono::milliseconds retry_unit{1000};
  };

  Transfer(std::uint64_t id, downloads::PendingDownload record, Network network,
           Listener& listener);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Opens the partial file (continuing what is on disk when the record says so) and asks;
  // a record that had given up waits for the user.
  void start();
  void pause();
  // Carries on a paused transfer, or one that had given up, from the bytes on disk.
  void resume();
  // Stops and removes the partial file (and the empty file holding the name of one that
  // had given up); ends as cancelled.
  void cancel();
  // Stops without ending, the record kept, for the next launch to carry on.
  void stop_for_quit();
  // The network is back: a transfer waiting to try again tries now.
  void network_back();
  // Before it is resumed, a transfer that had given up may be given another name (the
  // one it had was taken meanwhile): the bytes on disk follow it where they can.
  void move_to(const std::string& final_path, const downloads::Reservation& reservation);

  std::uint64_t id() const { return id_; }
  // The record to keep: bytes are those known to be on the disk itself.
  downloads::PendingDownload record() const;
  std::uint64_t received() const { return on_disk_; }
  std::optional<std::uint64_t> total() const { return record_.total; }
  Phase phase() const { return phase_; }
  const std::string& final_path() const { return record_.final_path; }
  // The server asked for credentials: only the engine, which can ask the user, can go on.
  bool wants_credentials() const { return wants_credentials_; }

 private:
  struct Step;  // an async step's link back here, cut when the transfer goes

  bool open_partial();
  void give_up(DownloadFailure failure);
  void ask();
  void send_with_cookies();
  void send(std::string cookie_header);
  void on_answer(SoupMessage* message, GInputStream* body, GError* error);
  void take_cookies(SoupMessage* message);
  bool follow_redirect(SoupMessage* message);
  void read_more();
  void wait_for_bytes(GPollableInputStream* pollable);
  void read_async();
  // Keeps what one read gave: bytes, an error, or the end of the body (at_end). True while
  // the body goes on and is to be read further.
  bool took(gsize bytes, GError* error, bool at_end);
  bool write_out(const std::uint8_t* data, std::size_t size);
  void interrupted(downloads::Interruption interruption);
  void retry_later(DownloadFailure failure);
  void body_complete();
  void verified(bool match);
  // A file that failed its digest: kept under its marked name instead of its own.
  void set_aside();
  // The file stands where record_.final_path says: the end is told once that is on the disk.
  void placed(bool match, std::optional<FileIdentity> written);
  void finish(DownloadFailure failure);
  // False when the file could not be emptied: the transfer has then ended.
  bool start_over();
  void stop_request();
  void set_phase(Phase phase);
  void tell_progress(bool now);
  void start_writeback();
  void sync_now();
  void keep_record();
  void* step();                        // a new link for one async call
  ReservedFile reserved_file() const;  // the empty file that held the name

  std::uint64_t id_;
  downloads::PendingDownload record_;
  Network network_;
  Listener& listener_;
  Phase phase_ = Phase::kConnecting;
  int fd_ = -1;
  std::uint64_t on_disk_ = 0;
  std::uint64_t synced_ = 0;          // known to be on the disk itself
  std::uint64_t writeback_from_ = 0;  // bytes from here on the disk has not been asked to write
  std::uint64_t file_version_ = 0;    // grows each time the partial file is cut back
  bool syncing_ = false;
  bool writing_back_ = false;
  bool resumable_ = false;
  bool told_start_over_ = false;
  bool never_ranges_ = false;  // the server answered a range with the whole file
  bool wants_credentials_ = false;
  bool placed_ = false;  // the whole file stands under its name; the end is being told
  std::string address_;  // the current hop of redirects
  int redirects_ = 0;
  std::optional<downloads::Asked> asked_;
  downloads::RetryBudget budget_;
  // When the network coming back last started a try early; whether it started the try
  // under way, and whether the server has answered that try.
  std::chrono::steady_clock::time_point early_at_{};
  bool early_try_ = false;
  bool answered_ = false;
  DownloadFailure last_failure_ = DownloadFailure::kConnection;
  GRef<GCancellable> cancellable_;
  GRef<SoupMessage> message_;
  GRef<GInputStream> body_;
  std::shared_ptr<std::vector<std::uint8_t>> buffer_ptr_;
  guint retry_source_ = 0;
  std::chrono::steady_clock::time_point last_told_{};
  std::chrono::steady_clock::time_point last_synced_{};
};

}  // namespace tarvo::shell::gtk
