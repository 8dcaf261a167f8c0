#include "shell/gtk/user_input.hpp"

namespace tarvo::shell::gtk {

UserInput::UserInput(GtkWidget* view) : view_(view) {
  // Connected before the view's own handlers, which hand the input to the page.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(view_, "touch-event", G_CALLBACK(on_input), this);
}

UserInput::~UserInput() { g_signal_handlers_disconnect_by_data(view_, this); }

// A press of a button, a key (not a bare modifier, nor Escape, as in a browser) or a touch
// ending on the view.
gboolean UserInput::on_input(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<UserInput*>(data);
  const GdkEventType type = gdk_event_get_event_type(event);
  const bool activates =
      type == GDK_BUTTON_PRESS || type == GDK_TOUCH_END ||
      (type == GDK_KEY_PRESS && !event->key.is_modifier && event->key.keyval != GDK_KEY_Escape);
  if (activates) self->activation_.input(UserActivation::Clock::now());
  return FALSE;  // the page gets it as ever
}

}  // namespace tarvo::shell::gtk
