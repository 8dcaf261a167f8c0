"""What a screen reader finds in the named application's window of the given title, over
the desktop's accessibility service (AT-SPI): prints, as JSON, each object on the screen
as {"role", "name", "value", "focused"} (value: a progress bar's or slider's, else null;
focused: whether it has the keyboard focus), in tree order, leaving out the web page's
own content. With --press NAME, first performs the
first action (a button's click) of the push button of that accessible name, as an
assistive technology does, and prints {"pressed": true or false} instead. Run with the
session's environment: python3 accessible_tree.py APPLICATION TITLE [--press NAME]"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def showing(node, found):
    states = node.get_state_set()
    if not states.contains(Atspi.StateType.SHOWING):
        return
    role = node.get_role()
    value = node.get_value_iface()
    found.append((node, {"role": node.get_role_name(), "name": node.get_name(),
                         "value": value.get_current_value() if value is not None else None,
                         "focused": states.contains(Atspi.StateType.FOCUSED)}))
    if role == Atspi.Role.DOCUMENT_WEB:
        return  # the page's own tree, which the engine builds in its own process
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            showing(child, found)


def main():
    application_name, title = sys.argv[1], sys.argv[2]
    press = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--press" else None
    desktop = Atspi.get_desktop(0)
    found = []
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None or application.get_name() != application_name:
            continue
        for window_index in range(application.get_child_count()):
            window = application.get_child_at_index(window_index)
            if window is not None and window.get_name() == title:
                showing(window, found)
    if press is None:
        print(json.dumps([entry for _, entry in found]))
        return
    for node, entry in found:
        if entry["role"] == "push button" and entry["name"] == press:
            action = node.get_action_iface()
            print(json.dumps({"pressed": bool(action and action.do_action(0))}))
            return
    print(json.dumps({"pressed": False}))


main()
