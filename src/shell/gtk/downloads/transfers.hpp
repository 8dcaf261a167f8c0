// The downloads whose bytes the shell carries itself (shell/gtk/downloads/transfer.hpp): which of
// the engine's downloads it takes over, their rows in the downloads list and what the list's
// buttons ask of them, what is kept of downloads between runs in the state folder
// ($XDG_STATE_HOME/<application id>/downloads.json, the user's alone: those under way, to
// carry them on at the next launch, and the list's finished rows), and how each is told to
// the window's download hook, as the engine's own downloads are.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloads/download_list.hpp"
#include "downloads/download_state.hpp"
#include "shell/gtk/downloads/transfer.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/launcher_entry.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

class Transfers final : public Transfer::Listener, public downloads::DownloadListObserver {
 public:
  // ids: the shell's count of downloads, shared with the engine's, so ids never repeat.
  // list and ids must outlive this object.
  Transfers(App& app, LauncherEntry& progress, downloads::DownloadList& list,
            std::string identifier, std::uint64_t& ids);
  ~Transfers() override;
  Transfers(const Transfers&) = delete;
  Transfers& operator=(const Transfers&) = delete;

  // The web context's cookies; reads what was kept of earlier runs, and lists the
  // downloads that ended then.
  void use_web_context(WebKitWebContext* context);
  // Whether the shell may carry download itself: a GET of an http(s) address, answered
  // with the file, that can safely be asked for again. A form's POST, blob: and data:
  // downloads, and anything else, stay the engine's.
  bool may_carry(WebKitDownload* download) const;
  // Carries download (to be cancelled by the caller) into destination, which the hook
  // reserved for it, telling hook and judging redirects by navigation. False when it
  // cannot, and the engine's download is to go on.
  // unasked: the page started it on its own (DownloadEvent::unasked).
  bool carry(std::uint64_t id, WebKitDownload* download, const std::string& destination,
             DownloadHook hook, NavigationHook navigation, bool unasked);
  // Carries on the downloads that earlier runs left under way, told to this window's hooks.
  void resume_pending(WebKitWebView* view, DownloadHook hook, NavigationHook navigation);
  // The program quits: every transfer stops where it is and is kept for the next launch.
  void quit();

  // Transfer::Listener
  void progressed(Transfer& transfer) override;
  void record_changed(Transfer& transfer) override;
  void started_over(Transfer& transfer) override;
  void gave_up(Transfer& transfer, DownloadFailure failure) override;
  void ended(Transfer& transfer, DownloadFailure failure,
             std::optional<FileIdentity> written) override;

  // downloads::DownloadListObserver: finished rows are kept for the next launch.
  void on_row_added(const downloads::DownloadRow& row) override;
  void on_row_changed(const downloads::DownloadRow& row) override;
  void on_row_removed(downloads::DownloadId row) override;

 private:
  class RowActions;  // what the list's buttons ask, by row
  struct Carried {
    std::shared_ptr<Transfer> transfer;
    DownloadHook hook;
    url::Url url;
    GWeakRef view;
    downloads::DownloadId row = 0;
    Transfer::Phase phase = Transfer::Phase::kConnecting;  // as the row last showed it
  };

  void start(std::uint64_t id, downloads::PendingDownload record, WebKitWebView* view,
             DownloadHook hook, NavigationHook navigation);
  void follow_engines_hsts();
  // Carries on, at the user's asking, a transfer that had given up.
  void carry_on_given_up(std::uint64_t id);
  void write_state();
  Transfer* by_row(downloads::DownloadId row);
  void act(downloads::DownloadId row, downloads::DownloadAction action);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

  App& app_;
  LauncherEntry& progress_;
  downloads::DownloadList& list_;
  std::shared_ptr<RowActions> actions_;
  std::string state_path_;
  std::uint64_t& ids_;
  // Writes the state file off the main thread, in order, skipping a text that a newer one
  // replaces: the file is written through to the disk, which can take a while when a
  // download has much to flush.
  GThreadPool* writer_ = nullptr;
  std::atomic<std::uint64_t> latest_write_{0};
  bool loaded_ = false;        // the state file has been read: writing it loses nothing
  bool state_private_ = true;  // its folder is the user's alone: else it is never written
  GRef<SoupSession> session_;
  WebKitCookieManager* cookies_ = nullptr;
  std::string hsts_database_;    // the engine's; empty: none on disk
  GRef<SoupHSTSEnforcer> hsts_;  // the session's list, filled from the engine's
  GNetworkMonitor* monitor_ = nullptr;
  std::chrono::milliseconds retry_unit_{1000};
  bool by_engine_ = false;
  std::vector<downloads::PendingDownload> pending_;  // of earlier runs, not yet carried on
  std::map<std::uint64_t, Carried> carried_;
  // Failed rows that can be asked for again, by row.
  std::map<downloads::DownloadId, std::function<void()>> retries_;
  GWeakRef first_view_;  // the first window's view: asks again for earlier runs' downloads
};

}  // namespace tarvo::shell::gtk
