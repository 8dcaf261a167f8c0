// Files dragged from another program (the file manager) onto the page of a window. The
// engine gives page drops no files since it closed a hole through which a page could read
// any file named in a drag of its own; input fields still get them. For pages that may
// use the shell, the shell takes such a drop before the engine and hands its files to the
// page as the web's own drop event, without reading them: the engine's file chooser
// creates the File objects, answered by the shell for its own request alone.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ref.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

class FileDrop {
 public:
  // page_uses_shell: whether the document now in the view's top frame may use the shell.
  FileDrop(WebKitWebView* view, App& app, std::function<bool()> page_uses_shell);
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

 private:
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                      gpointer self);
  static void on_delivered(GObject* view, GAsyncResult* result, gpointer self);

  bool takes(GdkDragContext* context) const;
  void deliver(std::vector<std::string> paths, double x, double y);

  WebKitWebView* view_;
  App& app_;
  std::function<bool()> page_uses_shell_;
  // The drop whose uri-list is on its way from the other program, with where it landed.
  GRef<GdkDragContext> awaited_;
  double awaited_x_ = 0;
  double awaited_y_ = 0;
  // While the page's script asks for the dropped files: the accept type of the shell's
  // own file chooser request, and the files that answer it.
  std::string token_;
  std::vector<std::string> paths_;
  GRef<GCancellable> cancellable_;
};

}  // namespace tarvo::shell::gtk
