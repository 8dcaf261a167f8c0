/*
 * Builds the widget for one download and refreshes it in place. Creation lays out the labels, the
 * bar and one button for each entry of kActions, then calls the update function, which fills in
 * texts and decides what is visible. The two share a Parts record attached to the row widget under
 * kPartsKey, so the caller needs to keep only the widget. A click goes straight to the list's
 * perform with the row's id and the button's action.
 */
#include "shell/gtk/downloads/download_row_widget.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "downloads/download_text.hpp"

namespace tarvo::shell::gtk {

namespace {

using downloads::DownloadAction;

// The order here is the order of the buttons on screen, and an index into this array is also the
// index into Parts::buttons.
constexpr std::array kActions = {DownloadAction::kPause,  DownloadAction::kResume,
                                 DownloadAction::kCancel, DownloadAction::kRetry,
                                 DownloadAction::kShow,   DownloadAction::kOpen};
constexpr const char* kPartsKey = "tarvo-download-row";

// The widgets of one row, freed with it.
struct Parts {
  // Not owned: the list must outlive the row widget, since a click calls through this pointer.
  downloads::DownloadList* list;
  downloads::DownloadId id;
  GtkWidget* name;
  GtkWidget* state;
  GtkWidget* bar;
  GtkWidget* progress;
  std::array<GtkWidget*, kActions.size()> buttons;
};

// What one button's click needs. It borrows the Parts of its row, while the record itself belongs
// to the signal connection.
struct ButtonData {
  Parts* parts;
  DownloadAction action;
};

void on_button_clicked(GtkButton*, gpointer data) {
  const auto* pressed = static_cast<ButtonData*>(data);
  // The action may remove the row, and this button with it: nothing is read after.
  pressed->parts->list->perform(pressed->parts->id, pressed->action);
}

GtkWidget* label(const char* style_class) {
  GtkWidget* made = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(made), 0);
  if (style_class != nullptr) {
    gtk_style_context_add_class(gtk_widget_get_style_context(made), style_class);
  }
  return made;
}

void set_accessible_name(GtkWidget* widget, const std::string& name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name.c_str());
}

}  // namespace

GtkWidget* new_download_row_widget(downloads::DownloadList& list,
                                   const downloads::DownloadRow& row) {
  auto* parts = new Parts{
      &list, row.id, label(nullptr), label("dim-label"), gtk_progress_bar_new(), label("dim-label"),
      {}};
  GtkWidget* widget = gtk_list_box_row_new();
  // The row widget owns parts from here on and deletes it when finalized. The widget pointers
  // inside hold no references, as the containers own those children.
  g_object_set_data_full(G_OBJECT(widget), kPartsKey, parts,
                         [](gpointer data) { delete static_cast<Parts*>(data); });
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(widget), FALSE);
  gtk_list_box_row_set_selectable(GTK_LIST_BOX_ROW(widget), FALSE);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  g_object_set(column, "margin", 10, nullptr);
  GtkWidget* heading = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_label_set_ellipsize(GTK_LABEL(parts->name), PANGO_ELLIPSIZE_MIDDLE);
  gtk_widget_set_hexpand(parts->name, TRUE);
  PangoAttrList* bold = pango_attr_list_new();
  pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(GTK_LABEL(parts->name), bold);
  pango_attr_list_unref(bold);
  gtk_container_add(GTK_CONTAINER(heading), parts->name);
  gtk_container_add(GTK_CONTAINER(heading), parts->state);
  gtk_container_add(GTK_CONTAINER(column), heading);
  gtk_container_add(GTK_CONTAINER(column), parts->bar);
  gtk_container_add(GTK_CONTAINER(column), parts->progress);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    const std::string text = downloads::action_label(kActions[i]);
    GtkWidget* button = gtk_button_new_with_label(text.c_str());
    // Each connection gets its own ButtonData, which the closure's destroy notifier deletes when
    // the handler goes, so nothing else may free it.
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(on_button_clicked), new ButtonData{parts, kActions[i]},
        [](gpointer data, GClosure*) { delete static_cast<ButtonData*>(data); }, GConnectFlags{});
    // Keeps the gtk_widget_show_all below from revealing actions that do not apply; only the
    // update turns buttons visible.
    gtk_widget_set_no_show_all(button, TRUE);
    gtk_container_add(GTK_CONTAINER(buttons), button);
    parts->buttons[i] = button;
  }
  gtk_container_add(GTK_CONTAINER(column), buttons);
  gtk_container_add(GTK_CONTAINER(widget), column);
  gtk_widget_show_all(widget);
  // Must follow gtk_widget_show_all, which would otherwise show the bar of a finished download and
  // an empty progress label again.
  update_download_row_widget(widget, row);
  return widget;
}

void update_download_row_widget(GtkWidget* widget, const downloads::DownloadRow& row) {
  auto* parts = static_cast<Parts*>(g_object_get_data(G_OBJECT(widget), kPartsKey));
  // A widget that was not made by new_download_row_widget carries no Parts and is left untouched.
  if (parts == nullptr) return;
  const std::string state = downloads::state_text(row);
  const std::string progress = downloads::progress_text(row);
  gtk_label_set_text(GTK_LABEL(parts->name), row.file_name.c_str());
  gtk_widget_set_tooltip_text(parts->name, row.path.empty() ? nullptr : row.path.c_str());
  gtk_label_set_text(GTK_LABEL(parts->state), state.c_str());
  gtk_label_set_text(GTK_LABEL(parts->progress), progress.c_str());
  gtk_widget_set_visible(parts->progress, !progress.empty());
  set_accessible_name(widget, row.file_name + ", " + state);

  // The bar stands for the transfer under way; a size nobody told moves it to and fro.
  const bool under_way = !downloads::is_finished(row.state);
  gtk_widget_set_visible(parts->bar, under_way);
  // A total of zero is treated like an unknown one, which also avoids dividing by zero. With 30
  // bytes received of 120 the fraction is 0.25; with 150 received of 120 the quotient of 1.25 is
  // capped at 1.0.
  if (row.total && *row.total > 0) {
    gtk_progress_bar_set_fraction(
        GTK_PROGRESS_BAR(parts->bar),
        std::min(1.0, static_cast<double>(row.received) / static_cast<double>(*row.total)));
  } else if (under_way && row.received > 0) {
    // Each call moves the bar one step, so it advances only when an update arrives, and not before
    // the first byte.
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(parts->bar));
  }
  set_accessible_name(parts->bar, row.file_name);
  atk_object_set_description(gtk_widget_get_accessible(parts->bar), progress.c_str());

  const auto offered = downloads::actions_for(row);
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    GtkWidget* button = parts->buttons[i];
    // All the buttons exist from the start, so a change of state only switches their visibility:
    // those whose action is missing from offered are hidden.
    const bool applies = std::find(offered.begin(), offered.end(), kActions[i]) != offered.end();
    gtk_widget_set_visible(button, applies);
    set_accessible_name(button, downloads::action_label(kActions[i]) + " " + row.file_name);
  }
}

}  // namespace tarvo::shell::gtk
