"""Prints, as JSON, the labels of the menu items on the screen in the named application,
as the desktop's accessibility service (AT-SPI) gives them to a screen reader. Run with
the session's environment: python3 menu_items.py APPLICATION-NAME"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MENU_ITEMS = {Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM}


def showing_items(node, labels):
    states = node.get_state_set()
    if not states.contains(Atspi.StateType.SHOWING):
        return
    role = node.get_role()
    if role in MENU_ITEMS:
        labels.append(node.get_name())
    elif role == Atspi.Role.MENU and node.get_name():
        # A submenu's entry (the popup itself is a menu without a name): its own items are
        # not on the screen, and asking GTK about them while closed makes it complain.
        labels.append(node.get_name())
        return
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            showing_items(child, labels)


def main():
    desktop = Atspi.get_desktop(0)
    labels = []
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None or application.get_name() != sys.argv[1]:
            continue
        # Popup menus are windows of their own; the menu bar's hidden menus do not show.
        for window in range(application.get_child_count()):
            child = application.get_child_at_index(window)
            if child is not None and child.get_role() == Atspi.Role.WINDOW:
                showing_items(child, labels)
    print(json.dumps(labels))


main()
