#include "shell/gtk/whole_repaint.hpp"

namespace tarvo::shell::gtk {

// The web engine on GTK 3 paints the page from a buffer kept upside down, and for a redraw
// of part of the view it flips the page but not the redrawn rectangle: it paints the mirror
// image of that strip, which GTK clips away, so the window's background shows where a menu
// hung until the page itself next changes there. A whole-view redraw is its own mirror
// image, and costs one copy of a buffer the engine already holds, in the same frame.
//
// Exposes (the X server asking for an uncovered area) reach the toplevel window, so the
// widening happens there, where GTK lets a program adjust what is to be redrawn.

namespace {

constexpr const char* kWebViewKey = "tarvo-repaint-whole";

struct ViewWatch {
  GtkWidget* view;  // null once the view is gone
};

void forget_watch(gpointer data) {
  auto* watch = static_cast<ViewWatch*>(data);
  if (watch->view != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(watch->view), reinterpret_cast<gpointer*>(&watch->view));
  }
  delete watch;
}

void widen_to_web_view(GdkWindow* surface, cairo_region_t* region) {
  gpointer owner = nullptr;
  gdk_window_get_user_data(surface, &owner);
  if (owner == nullptr) return;
  const auto* watch = static_cast<ViewWatch*>(g_object_get_data(G_OBJECT(owner), kWebViewKey));
  GtkWidget* web_view = watch != nullptr ? watch->view : nullptr;
  if (web_view == nullptr || !gtk_widget_is_drawable(web_view)) return;
  // The view's allocation is in the coordinates of the window it draws in, the toplevel's.
  if (gtk_widget_get_parent_window(web_view) != surface) return;
  GtkAllocation view;
  gtk_widget_get_allocation(web_view, &view);
  const cairo_rectangle_int_t area{view.x, view.y, view.width, view.height};
  if (cairo_region_contains_rectangle(region, &area) != CAIRO_REGION_OVERLAP_PART) return;
  cairo_region_union_rectangle(region, &area);
}

void on_realize(GtkWidget* window, gpointer) {
  gdk_window_set_invalidate_handler(gtk_widget_get_window(window), widen_to_web_view);
}

}  // namespace

void repaint_web_view_whole(GtkWindow* window, GtkWidget* web_view) {
  // The window knows the view through a weak pointer, whatever the order of tear-down.
  auto* watch = new ViewWatch{web_view};
  g_object_add_weak_pointer(G_OBJECT(web_view), reinterpret_cast<gpointer*>(&watch->view));
  g_object_set_data_full(G_OBJECT(window), kWebViewKey, watch, forget_watch);
  if (gtk_widget_get_realized(GTK_WIDGET(window))) on_realize(GTK_WIDGET(window), nullptr);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
}

}  // namespace tarvo::shell::gtk
