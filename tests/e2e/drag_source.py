#!/usr/bin/python3
"""Another program to drag files from, as a file manager is: a small GTK 3 window that
offers the URIs of its command line as text/uri-list. It appends JSON lines to the file
named first: "ready" with its window's place on the screen, "begin" when a drag starts,
"action" whenever the window under the pointer changes its answer (whether it would take
a drop there), and "end" with whether the drop was taken; each of the last three with the
drag's number.

  drag_source.py EVENTS_FILE X Y URI...
"""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

SIZE = 100


def main():
    events_path, x, y, uris = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]

    def tell(kind, **data):
        with open(events_path, "a") as events:
            events.write(json.dumps(dict(kind=kind, **data)) + "\n")

    window = Gtk.Window(title="drag source")
    window.set_decorated(False)
    window.set_default_size(SIZE, SIZE)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="stems"))
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                         [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    area.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))

    # Each drag's events carry its number, so that a late line of one drag is never
    # taken for the next one's. One drag at a time: a new one begins after the last ended.
    drags = {"last": 0}

    # What the window under the pointer last answered it would do with a drop there: GTK
    # drops on release only if that was an action, and cancels otherwise.
    def begun(_widget, context):
        drags["last"] += 1
        drag = drags["last"]
        tell("begin", drag=drag)
        context.connect("action-changed",
                        lambda _c, action: tell("action", drag=drag, taken=int(action) != 0))
    area.connect("drag-begin", begun)

    # Told once the X server has let go of the drag's grabs, which GTK releases around this
    # signal: a press sent on being told could otherwise land in the old drag's grab.
    def ended(_widget, context):
        drag, taken = drags["last"], Gdk.drag_drop_succeeded(context)

        def tell_ended():
            window.get_display().sync()
            tell("end", drag=drag, taken=taken)
            return False
        GLib.idle_add(tell_ended)
    area.connect("drag-end", ended)

    # Told once the window is on the screen, so that the pointer finds it there.
    def mapped(*_):
        _, left, top = window.get_window().get_origin()
        tell("ready", x=left, y=top, width=SIZE, height=SIZE)
        return False

    window.connect("map-event", mapped)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
