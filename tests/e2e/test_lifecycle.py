"""The window's life under a real window manager: closing hides it, launching the program
again brings the same window and page back, and only Quit ends the program."""
import re
import subprocess

import pytest

import harness

# The page keeps a draft that a reload would lose, and tells the test when it is hidden or
# shown again.
KEEPS_A_DRAFT = """
  window.draft = 'mezcla v3, notas';
  document.addEventListener('visibilitychange', function () {
    report('visibility', {state: document.visibilityState, draft: window.draft});
  });
"""

# After the first click the page holds the user back on leaving, as a page with an upload
# under way does; the handler tells the test it ran.
HOLDS_BACK_AFTER_A_CLICK = """
  document.addEventListener('click', function () {
    window.onbeforeunload = function (event) {
      navigator.sendBeacon('/report', JSON.stringify({kind: 'beforeunload'}));
      event.preventDefault();
      event.returnValue = '';
    };
    report('armed');
  });
"""

QUIT_QUESTION = "¿Salir de Tarvo Studios?"


@pytest.fixture
def managed(desktop):
    desktop.start_window_manager()
    return desktop


def close_request(app, how, window):
    if how == "ctrl+w":
        app.press("ctrl+w")
    elif how == "hide":
        app.activate("Ocultar Tarvo Studios")
    else:  # the window manager's close request, as from the title bar's button
        subprocess.run(["wmctrl", "-i", "-c", window], check=True, env=app.desktop.env())


def active_window(desktop):
    result = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True,
                            env=desktop.env())
    return result.stdout.strip()


def test_reopening_a_minimised_window_restores_it(managed, studio):
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    window = app.window_id()
    app.activate("Minimizar")
    harness.wait_until(lambda: "_NET_WM_STATE_HIDDEN" in app.window_states(window),
                       what="the window minimised")
    assert managed.launch(target=studio.origin).wait_exit() == 0
    harness.wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in app.window_states(window),
                       what="the window restored")
    harness.wait_until(lambda: active_window(managed) == window, what="the window in front")
    assert app.quit() == 0


def test_zoom_maximises_and_restores(managed, studio):
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    window = app.window_id()
    maximised = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
    app.activate("Zoom")
    harness.wait_until(lambda: maximised <= app.window_states(window), what="maximised")
    app.activate("Zoom")
    harness.wait_until(lambda: not maximised & app.window_states(window), what="restored")
    assert app.quit() == 0


def startup_id(app, window):
    """The launch token the program gave the window system for its windows (the
    _NET_STARTUP_ID of their client leader), or None."""
    def read(window_id, name):
        return subprocess.run(["xprop", "-id", window_id, name], capture_output=True,
                              text=True, env=app.desktop.env()).stdout
    leader = read(window, "WM_CLIENT_LEADER").split("#")[-1].strip()
    found = re.search(r'= "(.*)"', read(leader, "_NET_STARTUP_ID"))
    return found and found.group(1)


# X11 launchers hand their token over in DESKTOP_STARTUP_ID, Wayland ones in
# XDG_ACTIVATION_TOKEN: either way the running instance must present its window with it.
@pytest.mark.parametrize("variable", ["DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"])
def test_launching_again_passes_the_launchers_token_to_the_running_window(managed, studio,
                                                                          variable):
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    window = app.window_id()
    assert managed.launch(target=studio.origin, **{variable: "tarvo-launch-2"}).wait_exit() == 0
    harness.wait_until(lambda: startup_id(app, window) == "tarvo-launch-2",
                       what="the token to reach the running window")
    assert app.quit() == 0


@pytest.mark.parametrize("how", ["ctrl+w", "hide", "window manager"])
def test_closing_hides_and_launching_again_brings_back_the_same_page(managed, studio, how):
    studio.scenarios.append(KEEPS_A_DRAFT)
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    window = app.window_id()

    close_request(app, how, window)
    harness.wait_until(lambda: not app.is_mapped(window), what="the window to go")
    assert studio.wait_for_report("visibility")["state"] == "hidden"
    assert app.running()

    again = managed.launch(target=studio.origin)
    assert again.wait_exit() == 0
    harness.wait_until(lambda: app.is_mapped(window), what="the window to come back")
    shown = studio.wait_for_report("visibility", 2)
    assert shown == {"kind": "visibility", "state": "visible", "draft": "mezcla v3, notas"}
    harness.wait_until(lambda: active_window(managed) == window, what="the window in front")
    # Nothing was loaded again: one page load, one probe.
    assert studio.paths() == ["/robots.txt", "/?app=desktop"]
    assert app.running()
    assert app.quit() == 0


def test_menu_commands_reach_the_hidden_window_page_without_showing_it(managed, studio):
    studio.pages["/dashboard"] = "<!doctype html><title>Inicio</title>"
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    window = app.window_id()
    app.press("ctrl+w")
    harness.wait_until(lambda: not app.is_mapped(window), what="the window to go")

    app.activate("Inicio")
    studio.wait_for_request("/dashboard")
    app.activate("Recargar")
    studio.wait_for_request("/dashboard", count=2)
    assert not app.is_mapped(window)
    assert app.quit() == 0


def test_ctrl_q_quits_at_once_when_the_page_does_not_object(managed, studio):
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    app.press("ctrl+q")
    assert app.wait_exit() == 0


def test_quit_while_the_window_is_hidden(managed, studio):
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    window = app.window_id()
    app.press("ctrl+w")
    harness.wait_until(lambda: not app.is_mapped(window), what="the window to go")
    app.activate("Salir de Tarvo Studios")
    assert app.wait_exit() == 0


def test_a_page_holding_the_user_back_asks_before_quit_and_staying_keeps_it(managed, studio):
    """Ctrl+Q asks when the page objects: Escape stays, Return quits."""
    studio.scenarios.append(HOLDS_BACK_AFTER_A_CLICK)
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    app.click_in_window(400, 300)
    studio.wait_for_report("armed")

    app.press("ctrl+q")
    studio.wait_for_report("beforeunload")
    app.answer(QUIT_QUESTION, "Escape")  # stay
    harness.wait_until(lambda: not app.visible_window(QUIT_QUESTION), what="the question to go")
    assert app.running()
    app.press("ctrl+q")  # staying cancelled that quit, not the next one
    studio.wait_for_report("beforeunload", 2)
    app.answer(QUIT_QUESTION, "Return")
    assert app.wait_exit() == 0


def test_the_sessions_quit_request_does_not_wait_for_the_page(managed, studio):
    studio.scenarios.append(HOLDS_BACK_AFTER_A_CLICK)
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    app.click_in_window(400, 300)
    studio.wait_for_report("armed")
    assert app.quit() == 0  # SIGTERM, as at logout


def test_a_page_that_never_answers_does_not_hold_up_quit(managed, studio):
    studio.scenarios.append(HOLDS_BACK_AFTER_A_CLICK + """
      document.addEventListener('click', function () {
        report('stuck').then(function () { for (;;) {} });
      });
    """)
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    app.click_in_window(400, 300)
    studio.wait_for_report("stuck")
    app.press("ctrl+q")
    assert app.wait_exit() == 0


def test_a_hidden_window_comes_back_when_its_page_asks_before_quitting(managed, studio):
    studio.scenarios.append(HOLDS_BACK_AFTER_A_CLICK)
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    window = app.window_id()
    app.click_in_window(400, 300)
    studio.wait_for_report("armed")
    app.press("ctrl+w")
    harness.wait_until(lambda: not app.is_mapped(window), what="the window to go")

    app.activate("Salir de Tarvo Studios")
    studio.wait_for_report("beforeunload")
    harness.wait_until(lambda: app.is_mapped(window), what="the window to ask")
    app.answer(QUIT_QUESTION, "Return")
    assert app.wait_exit() == 0
