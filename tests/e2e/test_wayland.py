"""The program on a Wayland desktop: a headless Weston and no X server at all."""
import json
import re

import pytest

import harness
from test_lifecycle import KEEPS_A_DRAFT
from test_window_state import REPORTS_ITS_VIEWPORT


def app_ids(app):
    """The application ids the program's windows gave the compositor, in order."""
    return re.findall(r'xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)', app.output())


@pytest.fixture
def wayland(request):
    session = harness.Desktop(request.node.name, wayland=True)
    yield session
    session.close()


def test_reaches_the_studio_and_a_second_launch_brings_the_same_page_back(wayland, studio):
    studio.scenarios.append(KEEPS_A_DRAFT)
    # The protocol log shows what the window tells the compositor.
    app = wayland.launch(target=studio.origin, WAYLAND_DEBUG="1")
    studio.wait_for_report("loaded")
    assert studio.paths() == ["/robots.txt", "/?app=desktop"]
    # Named as the desktop entry, so that the desktop shows the program's name and icon.
    assert app_ids(app)[-1] == harness.APP_ID

    app.activate("Ocultar Tarvo Studios")
    assert studio.wait_for_report("visibility")["state"] == "hidden"
    # Launched again from a Wayland launcher, with the token it hands out.
    again = wayland.launch(target=studio.origin, XDG_ACTIVATION_TOKEN="tarvo-launch-2")
    assert again.wait_exit() == 0
    shown = studio.wait_for_report("visibility", 2)
    assert shown == {"kind": "visibility", "state": "visible", "draft": "mezcla v3, notas"}
    # The first instance kept its page: nothing was loaded again.
    assert studio.paths() == ["/robots.txt", "/?app=desktop"]
    assert app.running()
    assert app_ids(app)[-1] == harness.APP_ID  # shown again, named again
    assert app.quit() == 0


def test_the_kept_size_and_zoom_come_back_where_no_place_is_known(wayland, studio):
    wayland.window_state_file.parent.mkdir(parents=True)
    wayland.window_state_file.write_text('{"width": 1000, "height": 700, "zoom": 1.25}')
    studio.scenarios.append(REPORTS_ITS_VIEWPORT)
    app = wayland.launch(target=studio.origin, WAYLAND_DEBUG="1")
    assert studio.wait_for_report("viewport")["width"] == 1000 / 1.25
    # The window's own part of its surface, header bar included, is 1000 wide.
    assert re.search(r"set_window_geometry\(\d+, \d+, 1000, \d+\)", app.output())
    assert app.quit() == 0
    # Wayland tells no window where it is: nothing of a place is made up.
    assert json.loads(wayland.window_state_file.read_text()) == {
        "width": 1000, "height": 700, "maximized": False, "zoom": 1.25}


def test_a_compositor_that_is_not_there_ends_it_with_101(wayland):
    app = wayland.launch(target="http://127.0.0.1:9", WAYLAND_DISPLAY="wayland-nowhere")
    assert app.wait_exit() == 101
    assert "cannot open the display: wayland-nowhere" in app.output()
