/*
 * Puts a floating button over the page and ties its visibility to the downloads list. The
 * constructor sets the first state and then observes the list, so later additions and removals run
 * follow_list again, while a click opens the panel.
 */
#include "shell/gtk/downloads/download_indicator.hpp"

namespace tarvo::shell::gtk {

DownloadIndicator::DownloadIndicator(GtkOverlay* overlay, DownloadsPanel& panel)
    : panel_(panel),
      button_(GRef<GtkWidget>::retain(
          gtk_button_new_from_icon_name("folder-download-symbolic", GTK_ICON_SIZE_BUTTON))) {
  GtkWidget* button = button_.get();
  // GTK's look for controls over content, as a video player's.
  gtk_style_context_add_class(gtk_widget_get_style_context(button), "osd");
  gtk_widget_set_halign(button, GTK_ALIGN_END);
  gtk_widget_set_valign(button, GTK_ALIGN_END);
  g_object_set(button, "margin", 8, nullptr);
  gtk_widget_set_tooltip_text(button, "Descargas (Ctrl+Mayús+Y)");
  atk_object_set_name(gtk_widget_get_accessible(button), "Descargas");
  // Without this, a gtk_widget_show_all on the window would reveal the button even with no
  // downloads in this session.
  gtk_widget_set_no_show_all(button, TRUE);
  g_signal_connect(button, "clicked", G_CALLBACK(on_clicked), this);
  gtk_overlay_add_overlay(overlay, button);
  follow_list();
  panel_.list().add_observer(this);
}

DownloadIndicator::~DownloadIndicator() {
  panel_.list().remove_observer(this);
  g_signal_handlers_disconnect_by_data(button_.get(), this);
}

void DownloadIndicator::on_clicked(GtkButton* button, gpointer self) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(button));
  // gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, hence the
  // check before the cast.
  static_cast<DownloadIndicator*>(self)->panel_.present(GTK_IS_WINDOW(top) ? GTK_WINDOW(top)
                                                                           : nullptr);
}

void DownloadIndicator::follow_list() {
  gtk_widget_set_visible(button_.get(), panel_.list().has_this_session());
}

}  // namespace tarvo::shell::gtk
