// The user's own input to a web view, recorded as the toolkit delivers it, before the page
// sees it: what the window may do on the user's behalf is judged by this, since a page can
// script clicks, and scripts the shell runs in the page count as gestures to the engine.
#pragma once

#include <gtk/gtk.h>

#include "shell/user_activation.hpp"

namespace tarvo::shell::gtk {

class UserInput {
 public:
  explicit UserInput(GtkWidget* view);
  ~UserInput();
  UserInput(const UserInput&) = delete;
  UserInput& operator=(const UserInput&) = delete;

  UserActivation& activation() { return activation_; }

 private:
  static gboolean on_input(GtkWidget*, GdkEvent* event, gpointer self);

  GtkWidget* view_;
  UserActivation activation_;
};

}  // namespace tarvo::shell::gtk
