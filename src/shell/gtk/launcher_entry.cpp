/*
 * Broadcasts the launcher icon's state as D-Bus signals, each carrying only the properties that
 * changed. Download calls edit the map of fractions and then go through send, which averages them
 * and stays silent while the whole percentage is the same; the badge bypasses that map and is
 * emitted on every call.
 */
#include "shell/gtk/launcher_entry.hpp"

#include <gio/gio.h>

namespace tarvo::shell::gtk {

LauncherEntry::LauncherEntry(std::string application_id)
    : app_uri_("application://" + application_id + ".desktop") {}

void LauncherEntry::update(std::uint64_t download, double fraction) {
  fractions_[download] = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  send();
}

void LauncherEntry::end(std::uint64_t download) {
  fractions_.erase(download);
  send();
}

void LauncherEntry::set_badge(std::optional<std::int64_t> count) {
  if (!bus_) return;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // With no count, a 0 is sent along with a false visible flag; a count of 0 is shown as a number.
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible",
                        g_variant_new_boolean(count.has_value()));
  emit(&properties);
}

void LauncherEntry::clear() {
  fractions_.clear();
  send();
}

void LauncherEntry::send() {
  double sum = 0;
  for (const auto& [download, fraction] : fractions_) sum += fraction;
  const bool visible = !fractions_.empty();
  const double progress = visible ? sum / static_cast<double>(fractions_.size()) : 0;
  // Downloads weigh the same whatever their size: 0.5 and 0.25 average 0.375, which truncates to
  // 37. An empty map gives -1, so hiding the bar differs from showing 0 percent.
  const int percent = visible ? static_cast<int>(progress * 100) : -1;
  if (percent == last_percent_) return;
  last_percent_ = percent;
  if (!bus_) return;  // no session: no dock to tell
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress));
  g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(visible));
  emit(&properties);
}

void LauncherEntry::emit(GVariantBuilder* properties) {
  // Building the tuple consumes the builder's contents, so callers must not reuse or clear it. The
  // null destination makes this a broadcast.
  g_dbus_connection_emit_signal(bus_.get(), nullptr, "/com/canonical/unity/launcherentry/tarvo",
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", app_uri_.c_str(), properties), nullptr);
}

}  // namespace tarvo::shell::gtk
