"""The window's life under a real window manager: closing hides it, launching the program
again brings the same window and page back, and only Quit ends the program."""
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

# Grey of the engine's dimming of the page behind its leave-page confirmation.
DIMMED_PAGE = "#808080"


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


def test_a_page_holding_the_user_back_gets_the_engines_confirmation(managed, studio):
    studio.scenarios.append(HOLDS_BACK_AFTER_A_CLICK)
    app = managed.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    app.click_in_window(400, 300)
    studio.wait_for_report("armed")

    app.press("ctrl+q")
    studio.wait_for_report("beforeunload")
    harness.wait_until(
        lambda: harness.count_colour(managed.screenshot("asking"), DIMMED_PAGE, "1%") > 200_000,
        what="the leave-page confirmation")
    app.press("Escape")  # stay on the page
    harness.wait_until(
        lambda: harness.count_colour(managed.screenshot("stayed"), DIMMED_PAGE, "1%") < 1000,
        what="the confirmation to go")
    # Staying is not quitting.
    with pytest.raises(subprocess.TimeoutExpired):
        app.wait_exit(timeout=2)

    app.press("ctrl+q")
    studio.wait_for_report("beforeunload", 2)
    harness.wait_until(
        lambda: harness.count_colour(managed.screenshot("asking-again"), DIMMED_PAGE, "1%") > 200_000,
        what="the confirmation again")
    app.press("Return")  # leave the page
    assert app.wait_exit() == 0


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
    harness.wait_until(
        lambda: harness.count_colour(managed.screenshot("asking"), DIMMED_PAGE, "1%") > 200_000,
        what="the leave-page confirmation")
    app.press("Return")  # leave the page
    assert app.wait_exit() == 0
