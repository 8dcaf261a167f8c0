// The download indicator: a small button in the bottom right corner of the window, over
// the page, shown while this session has downloads; it brings up the downloads panel.
// Small and in a corner, so that it hides little of the page. The window's menu bar and
// its menus stay as they are.
#pragma once

#include <gtk/gtk.h>

#include "shell/gtk/downloads/downloads_panel.hpp"
#include "shell/gtk/gobject_ref.hpp"

namespace tarvo::shell::gtk {

class DownloadIndicator final : public downloads::DownloadListObserver {
 public:
  // Adds the button over the overlay's page; panel must outlive the indicator.
  DownloadIndicator(GtkOverlay* overlay, DownloadsPanel& panel);
  ~DownloadIndicator() override;
  DownloadIndicator(const DownloadIndicator&) = delete;
  DownloadIndicator& operator=(const DownloadIndicator&) = delete;

  void on_row_added(const downloads::DownloadRow&) override { follow_list(); }
  void on_row_changed(const downloads::DownloadRow&) override {}
  void on_row_removed(downloads::DownloadId) override { follow_list(); }

 private:
  static void on_clicked(GtkButton* button, gpointer self);
  void follow_list();

  DownloadsPanel& panel_;
  GRef<GtkWidget> button_;  // held until the indicator goes, even after its window
};

}  // namespace tarvo::shell::gtk
