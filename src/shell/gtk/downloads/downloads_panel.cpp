/*
 * Keeps a window with one row widget for each download in the list. The constructor builds the
 * window hidden, adds the rows already present and then observes the list, whose notifications
 * add, refresh or destroy single widgets found by download id. Closing the window or pressing
 * Escape only hides it, so present can bring the same one back.
 */
#include "shell/gtk/downloads/downloads_panel.hpp"

#include "shell/gtk/downloads/download_row_widget.hpp"

namespace tarvo::shell::gtk {

namespace {

gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  gtk_widget_hide(window);
  // TRUE ends the handling of the key here; other keys return FALSE and go on to GTK's own
  // handler.
  return TRUE;
}

}  // namespace

DownloadsPanel::DownloadsPanel(downloads::DownloadList& list) : list_(list) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GRef<GtkWidget>::retain(window);
  gtk_window_set_title(GTK_WINDOW(window), "Descargas");
  gtk_window_set_default_size(GTK_WINDOW(window), 520, 420);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  // Closed, it is only put away: the rows stay bound to the list.
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);

  rows_ = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(rows_), GTK_SELECTION_NONE);
  GtkWidget* empty = gtk_label_new("No hay descargas");
  gtk_style_context_add_class(gtk_widget_get_style_context(empty), "dim-label");
  gtk_widget_show(empty);
  gtk_list_box_set_placeholder(GTK_LIST_BOX(rows_), empty);
  atk_object_set_name(gtk_widget_get_accessible(rows_), "Descargas");
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scrolled), rows_);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  // Shows the contents but not the window itself, which waits for present.
  gtk_widget_show_all(scrolled);

  // Each row is inserted at position 0, so the last one in rows() ends on top.
  for (const auto& row : list_.rows()) on_row_added(row);
  list_.add_observer(this);
}

DownloadsPanel::~DownloadsPanel() {
  // Comes first, so that no notification can reach widgets already destroyed.
  list_.remove_observer(this);
  gtk_widget_destroy(window_.get());
}

void DownloadsPanel::present(GtkWindow* parent) {
  GtkWindow* window = GTK_WINDOW(window_.get());
  gtk_window_set_transient_for(window, parent);
  gtk_widget_show(window_.get());
  gtk_window_present(window);
}

void DownloadsPanel::on_row_added(const downloads::DownloadRow& row) {
  GtkWidget* widget = new_download_row_widget(list_, row);
  gtk_list_box_insert(GTK_LIST_BOX(rows_), widget, 0);  // the newest on top
  // A borrowed pointer, as the list box owns the widget; on_row_removed must drop the entry
  // together with the widget.
  row_widgets_[row.id] = widget;
}

void DownloadsPanel::on_row_changed(const downloads::DownloadRow& row) {
  if (const auto it = row_widgets_.find(row.id); it != row_widgets_.end()) {
    update_download_row_widget(it->second, row);
  }
}

void DownloadsPanel::on_row_removed(downloads::DownloadId id) {
  const auto it = row_widgets_.find(id);
  if (it == row_widgets_.end()) return;
  gtk_widget_destroy(it->second);
  row_widgets_.erase(it);
}

}  // namespace tarvo::shell::gtk
