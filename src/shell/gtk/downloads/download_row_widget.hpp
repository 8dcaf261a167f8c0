// One row of the downloads panel, bound to its row of the list: the file's name and
// state, a progress bar with the size, speed and time left, and a button for each action
// that applies, each named for a screen reader with the action and the file.
#pragma once

#include <gtk/gtk.h>

#include "downloads/download_list.hpp"

namespace tarvo::shell::gtk {

// A new GtkListBoxRow showing row; its buttons ask list to act. It lives as long as the
// widget, which the caller puts in a GtkListBox.
GtkWidget* new_download_row_widget(downloads::DownloadList& list,
                                   const downloads::DownloadRow& row);

// Shows row as it is now in widget, made by new_download_row_widget.
void update_download_row_widget(GtkWidget* widget, const downloads::DownloadRow& row);

}  // namespace tarvo::shell::gtk
