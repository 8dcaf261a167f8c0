"""The window comes back as the user left it: size, place and maximised state under a real
window manager, and the page's zoom, which the usual keys and Ctrl+scroll change."""
import json
import os
import subprocess

import pytest

import harness

# The page tells the test the width of its viewport in CSS pixels each time it changes:
# zooming in makes it narrower by the zoom's factor.
REPORTS_ITS_VIEWPORT = """
  var last = null;
  setInterval(function () {
    var now = innerWidth + ' ' + devicePixelRatio;
    if (now === last) return;
    last = now;
    report('viewport', {width: innerWidth, ratio: devicePixelRatio});
  }, 50);
"""

DEFAULT_SIZE = (1280, 860)


@pytest.fixture
def managed(desktop):
    desktop.start_window_manager()
    return desktop


def launch_and_wait(desktop, studio, launches):
    """Launches the program and waits for the studio page; returns it and its window."""
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("loaded", launches)
    return app, app.window_id()


def wait_for_size(app, window, size):
    return harness.wait_until(lambda: app.geometry(window)[2:] == size,
                              what=f"the window at {size} (now {app.geometry(window)[2:]})")


def resize_and_move(app, window, size, place):
    env = app.desktop.env()
    subprocess.run(["xdotool", "windowsize", window, *map(str, size)], check=True, env=env)
    wait_for_size(app, window, size)
    before = app.geometry(window)[:2]
    subprocess.run(["xdotool", "windowmove", window, *map(str, place)], check=True, env=env)
    return harness.wait_until(lambda: app.geometry(window)[:2] != before and app.geometry(window),
                              what="the window to move")


MAXIMISED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}


def test_the_first_launch_opens_at_the_default_size(managed, studio):
    app, window = launch_and_wait(managed, studio, 1)
    wait_for_size(app, window, DEFAULT_SIZE)
    assert app.quit() == 0


# Ctrl+Q asks the page first, the session's SIGTERM does not: either way nothing is lost,
# even straight after the change. A window closed (hidden) before the quit keeps what it
# had when it went.
@pytest.mark.parametrize("quit_with", ["ctrl+q", "sigterm", "closed first"])
def test_size_and_place_come_back_after_quitting(managed, studio, quit_with):
    app, window = launch_and_wait(managed, studio, 1)
    left = resize_and_move(app, window, (1000, 700), (150, 90))
    assert left[2:] == (1000, 700)
    if quit_with == "ctrl+q":
        app.press("ctrl+q")
        assert app.wait_exit() == 0
    elif quit_with == "sigterm":
        assert app.quit() == 0
    else:
        app.press("ctrl+w")
        harness.wait_until(lambda: not app.is_mapped(window), what="the window to go")
        app.activate("Salir de Tarvo Studios")
        assert app.wait_exit() == 0
    kept = json.loads(managed.window_state_file.read_text())
    assert (kept["width"], kept["height"], kept["maximized"]) == (1000, 700, False)
    assert managed.window_state_file.parent.stat().st_mode & 0o777 == 0o700

    again, window = launch_and_wait(managed, studio, 2)
    harness.wait_until(lambda: again.geometry(window) == left,
                       what=f"the window at {left} (now {again.geometry(window)})")
    assert again.quit() == 0


def test_a_maximised_window_comes_back_maximised_and_restores_to_its_size(managed, studio):
    app, window = launch_and_wait(managed, studio, 1)
    resize_and_move(app, window, (1000, 700), (150, 90))
    app.activate("Zoom")
    harness.wait_until(lambda: MAXIMISED <= app.window_states(window), what="maximised")
    app.press("ctrl+q")
    assert app.wait_exit() == 0

    again, window = launch_and_wait(managed, studio, 2)
    harness.wait_until(lambda: MAXIMISED <= again.window_states(window),
                       what="the window maximised again")
    again.activate("Zoom")
    harness.wait_until(lambda: not MAXIMISED & again.window_states(window), what="restored")
    wait_for_size(again, window, (1000, 700))
    assert again.quit() == 0


NAMED_PIPE = object()  # a state "file" that would block whoever reads it


# The screen is 1400 x 1000: the window is centred on it when its kept place is off it.
@pytest.mark.parametrize("kept, size", [
    ('{"width": 1000, "height": 7', DEFAULT_SIZE),
    ("\x00\xff garbage", DEFAULT_SIZE),
    ('{"width": 1000, "height": 700, "pad": "' + "9" * 3_000_000 + '"}', DEFAULT_SIZE),
    (NAMED_PIPE, DEFAULT_SIZE),
    ('{"width": -1000, "height": 99999999999, "zoom": "x"}', DEFAULT_SIZE),
    ('{"width": 300, "height": 200}', (960, 620)),
    ('{"width": 1000, "height": 700, "x": 5000, "y": -3000}', (1000, 700)),
], ids=["cut short", "binary", "megabytes", "named pipe", "out of range", "below the minimum",
        "off the screen"])
def test_a_state_file_that_cannot_be_used_gives_a_usable_window(managed, studio, kept, size):
    managed.window_state_file.parent.mkdir(parents=True)
    if kept is NAMED_PIPE:
        os.mkfifo(managed.window_state_file)
    else:
        managed.window_state_file.write_text(kept)
    app, window = launch_and_wait(managed, studio, 1)
    at_least = lambda geometry: geometry[2] >= size[0] and geometry[3] >= size[1]
    x, y, width, height = harness.wait_until(
        lambda: at_least(app.geometry(window)) and app.geometry(window),
        what=f"the window at {size} at least (now {app.geometry(window)})")
    # As wide as asked; no taller than the menu bar above the page's own minimum needs.
    assert width == size[0] and size[1] <= height <= size[1] + 40, (width, height)
    # Wholly on the screen, and centred when the kept place was off it.
    assert 0 <= x and x + width <= 1400 and 0 <= y and y + height <= 1000, (x, y)
    if kept is not NAMED_PIPE and '"x"' in kept:
        assert abs(x + width / 2 - 700) <= 10 and abs(y + height / 2 - 500) <= 30, (x, y)
    assert app.quit() == 0
    # The program wrote its own state over it.
    assert managed.window_state_file.is_file()
    assert json.loads(managed.window_state_file.read_text())["width"] == width


def viewport_width(studio, count):
    return studio.wait_for_report("viewport", count)["width"]


def scroll(app, window, button):
    """A turn of the wheel over the page with Ctrl held: button 4 away from the user. (The
    server takes the pointer's move before the click; a --sync move to where the pointer
    already is would wait for a motion that never comes.)"""
    subprocess.run(["xdotool", "mousemove", "--window", window, "600", "400",
                    "keydown", "ctrl", "click", str(button), "keyup", "ctrl"],
                   check=True, env=app.desktop.env())


# On a Spanish keyboard + has a key of its own; on a US one it is Shift+=, and Ctrl+= zooms
# in as well.
@pytest.mark.parametrize("layout", ["es", "us"])
def test_zoom_keys_and_ctrl_scroll_zoom_the_page_and_the_zoom_comes_back(managed, studio,
                                                                        layout):
    subprocess.run(["setxkbmap", "-display", managed.display, layout], check=True,
                   env=managed.env())
    studio.scenarios += [REPORTS_ITS_VIEWPORT] * 2
    app, window = launch_and_wait(managed, studio, 1)
    base = viewport_width(studio, 1)
    reports = 1

    def zoom_by(act, zoom):
        nonlocal reports
        act()
        reports += 1
        width = viewport_width(studio, reports)
        assert abs(width - base / zoom) <= 1, (act, zoom, width, base)

    zoom_by(lambda: app.press("ctrl+plus"), 1.1)
    if layout == "us":
        zoom_by(lambda: app.press("ctrl+equal"), 1.25)
    zoom_by(lambda: app.press("ctrl+KP_Add"), 1.5 if layout == "us" else 1.25)
    zoom_by(lambda: app.press("ctrl+0"), 1.0)
    zoom_by(lambda: app.press("ctrl+minus"), 0.9)
    zoom_by(lambda: app.press("ctrl+KP_Subtract"), 0.8)
    zoom_by(lambda: scroll(app, window, 4), 0.9)
    zoom_by(lambda: scroll(app, window, 4), 1.0)
    zoom_by(lambda: scroll(app, window, 4), 1.1)
    zoom_by(lambda: app.press("ctrl+plus"), 1.25)
    app.press("ctrl+q")
    assert app.wait_exit() == 0
    assert json.loads(managed.window_state_file.read_text())["zoom"] == 1.25

    again, window = launch_and_wait(managed, studio, 2)
    reports += 1
    assert abs(viewport_width(studio, reports) - base / 1.25) <= 1
    zoom_by(lambda: again.press("ctrl+0"), 1.0)
    assert again.quit() == 0


def test_a_state_folder_that_cannot_be_made_costs_one_line_and_nothing_else(managed, studio):
    blocker = managed.root / "not-a-folder"
    blocker.write_text("")
    app = managed.launch(target=studio.origin, XDG_STATE_HOME=str(blocker / "state"))
    studio.wait_for_report("loaded")
    window = app.window_id()
    wait_for_size(app, window, DEFAULT_SIZE)
    resize_and_move(app, window, (1000, 700), (150, 90))
    app.press("ctrl+q")
    assert app.wait_exit() == 0
    told = [line for line in app.output().splitlines() if "window's size" in line]
    assert len(told) == 1 and str(blocker) in told[0], app.output()
