// The downloads whose bytes the shell carries itself (shell/gtk/transfer.hpp): which of the
// engine's downloads it takes over, what it keeps of them between runs in the state
// folder ($XDG_STATE_HOME/<application id>/downloads.json, the user's alone), carrying on
// at the next launch those a quit or a crash cut short, and how each is told to the
// window's download hook, as the engine's own downloads are.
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

#include "downloads/download_state.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/launcher_entry.hpp"
#include "shell/gtk/transfer.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

// One download as a list of downloads shows it, told each time it changes.
struct TransferReport {
  std::uint64_t id = 0;
  std::string name;
  std::string path;  // where the file stands once whole
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  double bytes_per_second = 0;
  Transfer::Phase phase = Transfer::Phase::kConnecting;
  DownloadFailure failure = DownloadFailure::kNone;  // once ended
};
using TransferObserver = std::function<void(const TransferReport&)>;

class Transfers final : public Transfer::Listener {
 public:
  // ids: the shell's count of downloads, shared with the engine's, so ids never repeat.
  Transfers(App& app, LauncherEntry& progress, std::string identifier, std::uint64_t& ids);
  ~Transfers() override;
  Transfers(const Transfers&) = delete;
  Transfers& operator=(const Transfers&) = delete;

  // The web context's cookies; reads what was kept of earlier runs.
  void use_web_context(WebKitWebContext* context);
  // Whether the shell may carry download itself: a GET of an http(s) address, answered
  // with the file, that can safely be asked for again. A form's POST, blob: and data:
  // downloads, and anything else, stay the engine's.
  bool may_carry(WebKitDownload* download) const;
  // Carries download (to be cancelled by the caller) into destination, which the hook
  // reserved for it, telling hook and judging redirects by navigation. False when it
  // cannot, and the engine's download is to go on.
  bool carry(std::uint64_t id, WebKitDownload* download, const std::string& destination,
             DownloadHook hook, NavigationHook navigation);
  // Carries on the downloads that earlier runs left under way, told to this window's hooks.
  void resume_pending(WebKitWebView* view, DownloadHook hook, NavigationHook navigation);
  // The program quits: every transfer stops where it is and is kept for the next launch.
  void quit();

  // The user's actions on download id; unknown ids are ignored.
  void pause(std::uint64_t id);
  void resume(std::uint64_t id);
  void cancel(std::uint64_t id);
  // Asks again for a download that failed, from its start, as a new download.
  void retry(std::uint64_t id);
  void set_observer(TransferObserver observer) { observer_ = std::move(observer); }
  const std::vector<downloads::RecentDownload>& recent() const { return state_.recent; }

  // Transfer::Listener
  void progressed(Transfer& transfer) override;
  void record_changed(Transfer& transfer) override;
  void started_over(Transfer& transfer) override;
  void ended(Transfer& transfer, DownloadFailure failure,
             std::optional<FileIdentity> written) override;

 private:
  struct Carried {
    std::shared_ptr<Transfer> transfer;
    DownloadHook hook;
    url::Url url;
    GWeakRef view;
  };

  void start(std::uint64_t id, downloads::PendingDownload record, WebKitWebView* view,
             DownloadHook hook, NavigationHook navigation);
  void write_state();
  void report(Transfer& transfer, DownloadFailure failure);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

  App& app_;
  LauncherEntry& progress_;
  std::string state_path_;
  // Writes the state file off the main thread, in order, skipping a text that a newer one
  // replaces: the file is written through to the disk, which can take a while when a
  // download has much to flush.
  GThreadPool* writer_ = nullptr;
  std::atomic<std::uint64_t> latest_write_{0};
  std::uint64_t& ids_;
  GRef<SoupSession> session_;
  WebKitCookieManager* cookies_ = nullptr;
  GNetworkMonitor* monitor_ = nullptr;
  std::chrono::milliseconds retry_unit_{1000};
  bool by_engine_ = false;
  downloads::DownloadState state_;  // pending: those of earlier runs not yet resumed
  std::map<std::uint64_t, Carried> carried_;
  std::map<std::uint64_t, std::function<void()>> retries_;  // of the latest failures
  TransferObserver observer_;
};

}  // namespace tarvo::shell::gtk
