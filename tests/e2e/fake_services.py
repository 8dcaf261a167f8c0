#!/usr/bin/python3
"""Stand-ins for the desktop's notification service and file manager on a private bus.

Each method call is appended as one JSON line to the file named by the first argument
(a Notify call with the id it was given, and with the text a person would read: with
"body-markup", the body as the service's markup parser shows it); "ready" is printed once
both names are owned. The other arguments name services to leave out, or, as
--capabilities=a,b, what the notification service claims to support ("unanswered" among
them: GetCapabilities fails, though the service still reads as the others say). Tests click a
notification through es.tarvorecords.tests.FakeNotifications.Activate(id, action): the
service then emits ActionInvoked and NotificationClosed, as a desktop does.
"""
import json
import sys

import gi
gi.require_version("Pango", "1.0")
from gi.repository import Gio, GLib, Pango  # noqa: E402

DEFAULT_CAPABILITIES = ["actions", "body", "sound"]

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="es.tarvorecords.tests.FakeNotifications">
    <method name="Activate"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""

FILE_MANAGER_XML = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""

SERVICES = {
    "org.freedesktop.Notifications": ("/org/freedesktop/Notifications", NOTIFICATIONS_XML),
    "org.freedesktop.FileManager1": ("/org/freedesktop/FileManager1", FILE_MANAGER_XML),
}


def main():
    log = open(sys.argv[1], "a", buffering=1)
    capabilities = DEFAULT_CAPABILITIES
    # Services named after the log are left out: a desktop without them.
    for argument in sys.argv[2:]:
        if argument.startswith("--capabilities="):
            capabilities = argument.split("=", 1)[1].split(",")
        else:
            SERVICES.pop(argument)
    loop = GLib.MainLoop()
    owned = set()
    next_id = [0]

    def on_call(connection, sender, path, interface, method, params, invocation):
        entry = {"interface": interface, "method": method, "args": params.unpack()}
        if method == "Notify":
            entry["shown"] = {"summary": entry["args"][3], "body": shown_body(entry["args"][4])}
        if method == "Notify":
            # A notification given in place of another keeps its id, as a desktop's service does.
            replaces = entry["args"][1]
            if not replaces:
                next_id[0] += 1
            entry["id"] = replaces or next_id[0]
        log.write(json.dumps(entry, default=str) + "\n")
        if method == "Notify":
            invocation.return_value(GLib.Variant("(u)", (entry["id"],)))
        elif method == "Activate":
            notification, action = params.unpack()
            for signal, args in (("ActionInvoked", GLib.Variant("(us)", (notification, action))),
                                 ("NotificationClosed", GLib.Variant("(uu)", (notification, 2)))):
                connection.emit_signal(None, path, "org.freedesktop.Notifications", signal, args)
            invocation.return_value(None)
        elif method == "GetCapabilities" and "unanswered" in capabilities:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "not now")
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "tarvo-tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    def shown_body(body):
        if "body-markup" not in capabilities:
            return body
        try:
            return Pango.parse_markup(body, -1, "\0")[2]
        except GLib.Error as error:  # a real service shows something else, or nothing
            return f"<not markup: {error.message}>"

    def on_bus(connection, name):
        path, xml = SERVICES[name]
        for info in Gio.DBusNodeInfo.new_for_xml(xml).interfaces:
            connection.register_object(path, info, on_call, None, None)

    def on_name(connection, name):
        owned.add(name)
        if owned == set(SERVICES):
            print("ready", flush=True)

    # The launcher entry is a signal any dock may listen to; record it like a call.
    def on_signal(connection, sender, path, interface, signal, params):
        log.write(json.dumps({"interface": interface, "method": signal,
                              "args": params.unpack()}, default=str) + "\n")

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                         Gio.DBusSignalFlags.NONE, on_signal)

    for name in SERVICES:
        Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.NONE,
                         on_bus, on_name, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
