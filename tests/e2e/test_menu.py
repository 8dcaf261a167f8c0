"""The menu bar of the real program: what the desktop sees of it, its shortcuts into the
studio's sections and history, the help entries, editing in the page, fullscreen, and the
page under a menu that closes."""
import pytest

import harness

SECTIONS = [("ctrl+1", "/dashboard"), ("ctrl+2", "/dashboard/calendar"),
            ("ctrl+3", "/dashboard/activity"), ("ctrl+4", "/dashboard/payments"),
            ("ctrl+5", "/dashboard/integrations"), ("ctrl+comma", "/dashboard/settings")]


def entry(label, action, accel=None):
    return {"label": label, "action": action, "accel": accel}


def test_the_menu_bar_as_the_desktop_sees_it(desktop, studio):
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    menu = app.menu_bar()
    assert [title for title, _ in menu] == ["Tarvo Studios", "Ir a", "Edición", "Ver",
                                            "Ventana", "Ayuda"]
    standard = {title: [e if e == "---" else (e["label"], e["action"], e["accel"])
                        for e in entries] for title, entries in menu}
    assert standard["Tarvo Studios"] == [
        ("Acerca de Tarvo Studios", "app.about", None), "---",
        ("Ocultar Tarvo Studios", "app.hide", None), "---",
        ("Salir de Tarvo Studios", "app.quit", "<Primary>q")]
    assert standard["Edición"] == [
        ("Deshacer", "app.undo", "<Primary>z"), ("Rehacer", "app.redo", "<Shift><Primary>z"),
        "---",
        ("Cortar", "app.cut", "<Primary>x"), ("Copiar", "app.copy", "<Primary>c"),
        ("Pegar", "app.paste", "<Primary>v"), ("Seleccionar todo", "app.select-all", "<Primary>a")]
    assert standard["Ventana"] == [
        ("Minimizar", "app.minimize", "<Primary>m"), ("Zoom", "app.maximize", None), "---",
        ("Cerrar ventana", "app.close-window", "<Primary>w")]
    # The program's own entries: labels and shortcuts; their actions carry no parameter.
    own = {title: [e if e == "---" else (e["label"], e["accel"]) for e in entries]
           for title, entries in menu}
    assert own["Ir a"] == [("Inicio", "<Primary>1"), ("Calendario", "<Primary>2"),
                           ("Actividad", "<Primary>3"), ("Cobros", "<Primary>4"),
                           ("Integraciones", "<Primary>5"), ("Ajustes", "<Primary>comma")]
    assert own["Ver"] == [("Recargar", "<Primary>r"), ("Atrás", "<Primary>bracketleft"),
                          ("Adelante", "<Primary>bracketright"), "---",
                          ("Pantalla completa", "F11")]
    assert own["Ayuda"] == [("Tarvo Records (web)", None),
                            ("Mezcla y máster en Tarvo Records", None),
                            ("Escribir al estudio", None)]
    # Every exported action is enabled and takes no parameter: nothing on the bus can
    # hand the program a command or a script of its own.
    from gi.repository import GLib
    actions = app.bus().call_sync(harness.APP_ID, harness.APP_PATH, "org.gtk.Actions",
                                  "DescribeAll", None, None, 0, 5000, None).unpack()[0]
    menu_actions = {e["action"].split(".", 1)[1] for _, entries in menu for e in entries
                    if e != "---"}
    assert menu_actions <= set(actions)
    assert {name: (enabled, parameter) for name, (enabled, parameter, _) in actions.items()
            if name in menu_actions} == {name: (True, "") for name in menu_actions}
    app.quit()


def test_shortcuts_go_to_the_sections_reload_and_step_through_history(desktop, studio):
    for _, path in SECTIONS:
        studio.pages[path] = harness.SHOWN_PAGE
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    shown = 0
    for key, path in SECTIONS:
        app.press(key)
        shown += 1
        assert studio.wait_for_report("shown", shown)["path"] == path
        studio.wait_for_request(path)

    app.press("ctrl+r")
    shown += 1
    assert studio.wait_for_report("shown", shown)["path"] == "/dashboard/settings"
    studio.wait_for_request("/dashboard/settings", count=2)

    app.press("ctrl+bracketleft")
    shown += 1
    assert studio.wait_for_report("shown", shown)["path"] == "/dashboard/integrations"
    app.press("ctrl+bracketright")
    shown += 1
    assert studio.wait_for_report("shown", shown)["path"] == "/dashboard/settings"
    app.quit()


def test_the_help_entries_open_the_makers_pages_outside(desktop, studio):
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    for label in ["Tarvo Records (web)", "Mezcla y máster en Tarvo Records",
                  "Escribir al estudio"]:
        app.activate(label)
    # The openers run side by side, so they may log in any order.
    harness.wait_until(lambda: len(desktop.opened.entries()) >= 3, what="three opens")
    assert sorted(desktop.opened.entries()) == [["https://tarvorecords.es"],
                                                ["https://tarvorecords.es/mezcla-y-master-online"],
                                                ["mailto:estudio@tarvorecords.es"]]
    assert studio.paths() == ["/robots.txt", "/?app=desktop"]  # the page stayed
    app.quit()


@pytest.mark.parametrize("through", ["keys", "menu"])
def test_copy_and_paste_inside_a_text_field(desktop, studio, through):
    studio.scenarios.append("""
      document.body.insertAdjacentHTML('beforeend', '<input id="a" value="mezcla final v3"><input id="b">');
      var a = document.getElementById('a'), b = document.getElementById('b');
      b.addEventListener('input', function () { report('pasted', {value: b.value}); });
      a.focus();
      report('focused');
    """)
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("focused")
    if through == "keys":
        app.press("ctrl+a", "ctrl+c", "Tab", "ctrl+v")
    else:
        app.press()  # the window takes the focus, as when the menu bar is clicked
        app.activate("Seleccionar todo")
        app.activate("Copiar")
        app.press("Tab")
        app.activate("Pegar")
    assert studio.wait_for_report("pasted")["value"] == "mezcla final v3"
    app.quit()


def test_f11_makes_the_window_fullscreen_and_back(desktop, studio):
    desktop.start_window_manager()
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    window = app.window_id()
    app.press("F11")
    harness.wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in app.window_states(window),
                       what="fullscreen")
    app.press("F11")
    harness.wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" not in app.window_states(window),
                       what="back from fullscreen")
    app.quit()


def test_a_target_with_quotes_and_a_line_separator_still_navigates(desktop, studio):
    """The target goes into the page's script as one string literal: a quote or a line
    separator in it cannot end the string early."""
    target = studio.origin + "/it's\u2028\"here\""
    app = desktop.launch(target=target)
    studio.wait_for_request("/it's%E2%80%A8%22here%22/?app=desktop")
    app.press("ctrl+1")
    studio.wait_for_request("/it's%E2%80%A8%22here%22/dashboard")
    app.quit()


# The whole viewport in one colour no window background or menu has; the page reports its
# size once that colour is on the screen.
GREEN = "#00c040"
ALL_GREEN = """
  document.documentElement.style.cssText = 'height: 100%%; background: %s';
  document.body.innerHTML = '';
  requestAnimationFrame(function () { requestAnimationFrame(function () {
    report('painted', {pixels: innerWidth * innerHeight});
  }); });
""" % GREEN


def test_a_menu_that_closes_leaves_the_page_under_it(desktop, studio):
    """Without a compositing manager the X server asks the window to redraw what a closed
    menu uncovers; the page's own pixels come back there, not the window's background."""
    desktop.start_window_manager()
    studio.scenarios.append(ALL_GREEN)
    app = desktop.launch(target=studio.origin)
    page = studio.wait_for_report("painted")["pixels"]
    green = lambda name: harness.count_colour(desktop.screenshot(name), GREEN)
    harness.wait_until(lambda: green("page") == page, what="the page on the screen")
    for menu_keys in (["F10"], ["F10", "Right", "Right"]):
        app.press(*menu_keys)
        harness.wait_until(lambda: green("menu-open") < page, what="a menu over the page")
        app.press("Escape", focus=False)  # the menu holds the keyboard
        try:
            harness.wait_until(lambda: green("menu-closed") == page, timeout=10,
                               what="the page back where the menu hung")
        except TimeoutError:
            raise AssertionError(f"{page - green('menu-closed')} pixels of the page missing "
                                 f"after {menu_keys} and Escape") from None
    app.quit()


def test_about_shows_the_standard_dialog(desktop, studio):
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    app.activate("Acerca de Tarvo Studios")
    app.find_window("Acerca de Tarvo Studios")
    app.quit()
