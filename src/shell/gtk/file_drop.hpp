// Files dragged from another program (the file manager) onto the page of a window. The
// engine gives page drops no files since it closed a hole through which a page could read
// any file named in a drag of its own; input fields still get them. For pages that may
// use the shell, the shell judges such a drag when it first moves over the page: when its
// uri-list names files to hand over, the shell takes the whole drag from the engine and
// gives the page the web's own dragenter, dragover, dragleave and drop events. While the
// drag hovers they carry the files' names and types alone; the files themselves come in
// the drop, once an element has accepted it, and the shell never reads them: the engine's
// file chooser creates the File objects, answered by the shell for its own request alone.
// Any other drag stays the engine's.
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
  // Who handles the drag now over the view.
  enum class Owner {
    kJudging,  // its uri-list is on its way from the other program; the engine has not seen it
    kEngine,   // it names no file to hand over, or may not have any
    kShell,    // the page gets its files from the shell
  };

  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                      gpointer self);
  static gboolean on_left(gpointer self);

  bool may_take(GdkDragContext* context) const;
  void judge(GtkWidget* widget, const std::string& uri_list);
  void take(std::vector<std::string> paths, const std::vector<std::string>& other_uris);
  void run(const std::string& call);
  std::string page_point(double x, double y) const;
  void drop(GdkDragContext* context, double x, double y, guint time);
  void forget_drag();

  WebKitWebView* view_;
  App& app_;
  std::function<bool()> page_uses_shell_;
  // The drag now over the view, once the shell has looked at it, with its last position.
  GRef<GdkDragContext> drag_;
  Owner owner_ = Owner::kEngine;
  double x_ = 0;
  double y_ = 0;
  guint time_ = 0;
  // GTK tells a drag's leaving before its drop: the leave counts once no drop followed.
  guint leave_source_ = 0;
  // The files of a drag the shell took, handed over only if it is let go on the page.
  std::vector<std::string> dragged_;
  // From a drop until the page's script asks for its files: the accept type of the shell's
  // own file chooser request, and the files that answer it.
  std::string token_;
  std::vector<std::string> paths_;
  GRef<GCancellable> cancellable_;
};

}  // namespace tarvo::shell::gtk
