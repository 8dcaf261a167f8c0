// Feeds the downloads list from the web engine's own transfers, and does for them what
// the panel's buttons ask: cancel, retry, show and open. The engine cannot pause a
// transfer or resume one, so its rows offer neither.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "downloads/download_event.hpp"
#include "downloads/download_list.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

class EngineDownloads final : public downloads::DownloadActions,
                              public downloads::DownloadListObserver,
                              public std::enable_shared_from_this<EngineDownloads> {
 public:
  // list and launcher must outlive this object.
  static std::shared_ptr<EngineDownloads> create(downloads::DownloadList& list, Launcher& launcher);
  ~EngineDownloads() override;
  EngineDownloads(const EngineDownloads&) = delete;
  EngineDownloads& operator=(const EngineDownloads&) = delete;

  // The download goes ahead into path, as the window's hook decided: a new row.
  downloads::DownloadId started(WebKitDownload* download, const std::string& path);
  void progressed(downloads::DownloadId row, WebKitDownload* download);
  // It ended with failure (kNone: saved; kCancelled: the row goes); checked: its bytes
  // were compared with a digest the server declared. path: where the file is now.
  void finished(downloads::DownloadId row, DownloadFailure failure, bool checked,
                const std::string& path);
  // It failed before any answer; name is what the file would have been called.
  void failed_unanswered(WebKitDownload* download, const std::string& name,
                         DownloadFailure failure);

  void pause(downloads::DownloadId) override {}
  void resume(downloads::DownloadId) override {}
  void cancel(downloads::DownloadId id) override;
  void retry(downloads::DownloadId id) override;
  void show(downloads::DownloadId id) override;
  void open(downloads::DownloadId id) override;

  void on_row_added(const downloads::DownloadRow&) override {}
  void on_row_changed(const downloads::DownloadRow&) override {}
  void on_row_removed(downloads::DownloadId id) override { transfers_.erase(id); }

 private:
  EngineDownloads(downloads::DownloadList& list, Launcher& launcher);

  // What a row needs of its transfer: the download while it runs; the page and address
  // to ask again.
  struct Transfer {
    GRef<WebKitDownload> running;
    std::shared_ptr<GWeakRef> view;
    std::string address;
  };
  downloads::DownloadId add_row(WebKitDownload* download, downloads::DownloadRow row);

  downloads::DownloadList& list_;
  Launcher& launcher_;
  std::map<downloads::DownloadId, Transfer> transfers_;
};

}  // namespace tarvo::shell::gtk
