/*
 * Carries a launch token from the environment to whoever presents the window, and names Wayland
 * surfaces after the application. take_activation_token must run first: the token it stores in
 * kept_token is what add_platform_data sends with an activation and what use_activation_token
 * gives the display, and both skip it while it is empty. name_after_application does not depend on
 * the token and works through the map signal.
 */
#include "shell/gtk/desktop_identity.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <string>

namespace tarvo::shell::gtk {

namespace {

// One launch, one token: it is the process's, read once before the application starts.
std::string& kept_token() {
  static std::string token;
  return token;
}

// Filled in by class_init, which GObject runs before the first instance is created, so
// add_platform_data can chain up through it.
GApplicationClass* parent_class = nullptr;

void add_platform_data(GApplication* application, GVariantBuilder* builder) {
  parent_class->add_platform_data(application, builder);
  // GTK's own entry comes from DESKTOP_STARTUP_ID; a token is kept only without one.
  if (!kept_token().empty()) {
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id",
                          g_variant_new_string(kept_token().c_str()));
  }
}

void class_init(gpointer klass, gpointer) {
  parent_class = G_APPLICATION_CLASS(g_type_class_peek_parent(klass));
  G_APPLICATION_CLASS(klass)->add_platform_data = add_platform_data;
}

GType application_type() {
  static const GType type = [] {
    // The subclass adds no fields, so it registers with the parent's own sizes; the static makes
    // registration happen once, as a type name can be taken only once.
    GTypeQuery parent;
    g_type_query(GTK_TYPE_APPLICATION, &parent);
    return g_type_register_static_simple(GTK_TYPE_APPLICATION, "TarvoApplication",
                                         parent.class_size, class_init, parent.instance_size,
                                         nullptr, GTypeFlags{});
  }();
  return type;
}

void on_mapped(GtkWidget* widget, gpointer) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkWindow* surface = gtk_widget_get_window(widget);
  GtkApplication* application = gtk_window_get_application(GTK_WINDOW(widget));
  if (surface == nullptr || application == nullptr || !GDK_IS_WAYLAND_WINDOW(surface)) return;
  const char* identifier = g_application_get_application_id(G_APPLICATION(application));
  if (identifier != nullptr) gdk_wayland_window_set_application_id(surface, identifier);
#else
  (void)widget;
#endif
}

}  // namespace

void take_activation_token() {
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
  // The UTF-8 check matters because g_variant_new_string accepts nothing else. The token is copied
  // before the variable is unset, since getenv's pointer may not survive that.
  if (token != nullptr && g_utf8_validate(token, -1, nullptr) &&
      (startup_id == nullptr || *startup_id == '\0')) {
    kept_token() = token;
  }
  g_unsetenv("XDG_ACTIVATION_TOKEN");
}

GtkApplication* new_application(const char* identifier) {
  return GTK_APPLICATION(g_object_new(application_type(), "application-id", identifier, "flags",
                                      G_APPLICATION_DEFAULT_FLAGS, nullptr));
}

void use_activation_token(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  if (kept_token().empty() || !GDK_IS_WAYLAND_DISPLAY(display)) return;
  gdk_wayland_display_set_startup_notification_id(display, kept_token().c_str());
#else
  (void)display;
#endif
}

void name_after_application(GtkWindow* window) {
  // After GTK's own handler: by then the shown window has its Wayland role and name.
  g_signal_connect_after(window, "map", G_CALLBACK(on_mapped), nullptr);
}

}  // namespace tarvo::shell::gtk
