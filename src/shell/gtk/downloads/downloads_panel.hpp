// The downloads panel: a window of its own, "Descargas", listing this session's downloads
// and the recent ones of earlier sessions, newest first, one row each (see
// download_row_widget.hpp). Ctrl+Shift+Y and the download indicator bring it up; Escape
// or its close button put it away. Tab goes through the rows and their buttons.
#pragma once

#include <gtk/gtk.h>

#include <map>

#include "downloads/download_list.hpp"
#include "shell/gtk/gobject_ref.hpp"

namespace tarvo::shell::gtk {

class DownloadsPanel final : public downloads::DownloadListObserver {
 public:
  // list must outlive the panel.
  explicit DownloadsPanel(downloads::DownloadList& list);
  ~DownloadsPanel() override;
  DownloadsPanel(const DownloadsPanel&) = delete;
  DownloadsPanel& operator=(const DownloadsPanel&) = delete;

  // Shows the panel over parent (may be null), with the keyboard focus.
  void present(GtkWindow* parent);
  downloads::DownloadList& list() { return list_; }

  void on_row_added(const downloads::DownloadRow& row) override;
  void on_row_changed(const downloads::DownloadRow& row) override;
  void on_row_removed(downloads::DownloadId id) override;

 private:
  downloads::DownloadList& list_;
  GRef<GtkWidget> window_;
  GtkWidget* rows_ = nullptr;  // the GtkListBox, owned by window_
  std::map<downloads::DownloadId, GtkWidget*> row_widgets_;
};

}  // namespace tarvo::shell::gtk
