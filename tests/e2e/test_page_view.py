"""The page in the window: its context menu offers only what works in a window that never
opens another, all of it in Spanish; a page that paints no background of its own is shown
on white, where its default black text can be read."""
import subprocess

import harness

# Each target of a right-click, where it sits on the page, and the menu it gets: the same
# as the engine's, less the entries that would open a new window, with its English
# entries in Spanish (GTK's word for the emoji chooser) or gone (links to a highlight).
TARGETS = """
  document.body.innerHTML =
    '<style>.x {position: absolute; left: 0; width: 300px; height: 80px; margin: 0}</style>' +
    '<p class=x id=text style="top: 0">una frase seleccionada</p>' +
    '<a class=x href="/mezcla.wav" style="top: 100px; background: #ccc">la mezcla</a>' +
    '<img class=x src="/logo.png" style="top: 200px">' +
    '<audio class=x controls src="/clip.wav" style="top: 300px"></audio>' +
    '<textarea class=x style="top: 400px">notas</textarea>';
  getSelection().selectAllChildren(document.getElementById('text'));
  report('ready');
"""
MENUS = [
    ("selected text", 0, ["Copiar"]),
    ("link", 100, ["Abrir enlace", "Descargar el archivo enlazado", "Copiar dirección del enlace"]),
    ("image", 200, ["Guardar imagen como", "Copiar imagen", "Copiar la dirección de la imagen"]),
    ("audio", 300, ["Reproducir", "Silenciar", "Activar o desactivar los controles multimedia",
                    "Activar o desactivar la reproducción multimedia en bucle",
                    "Cambiar vídeo a pantalla completa", "Copiar la ubicación del enlace sonido",
                    "Descargar sonido"]),
    ("text field", 400, ["Cortar", "Copiar", "Pegar", "Eliminar", "Seleccionar todo",
                         "Insertar emoticono", "Insertar carácter de control Unicode"]),
]
MENU_BAR_HEIGHT = 25  # the page starts below the window's menu bar


def test_the_context_menu_offers_only_what_works_here_in_spanish(desktop, studio, tmp_path):
    clip = tmp_path / "clip.wav"
    subprocess.run(["gst-launch-1.0", "-q", "audiotestsrc", "num-buffers=20", "!",
                            "audioconvert", "!", "wavenc", "!", "filesink",
                            f"location={clip}"], check=True)
    studio.media["/clip.wav"] = ("audio/wav", clip.read_bytes())
    studio.media["/logo.png"] = ("image/png", (harness.PROJECT / "icons" / "32x32.png").read_bytes())
    studio.files["/mezcla.wav"] = harness.Download("mezcla.wav", size=64 * 1024)
    studio.scenarios.append(TARGETS)
    desktop.start_accessibility_bus()
    app = desktop.launch(target=studio.origin, NO_AT_BRIDGE=None)
    studio.wait_for_report("ready")
    window = app.window_id()
    shown = {}
    for name, top, _ in MENUS:
        subprocess.run(["xdotool", "mousemove", "--window", window, "--sync", "40",
                                str(top + MENU_BAR_HEIGHT + 30), "click", "3"],
                               check=True, env=desktop.env())
        shown[name] = harness.wait_until(app.menu_items, what=f"the menu of the {name}")
        app.press("Escape", focus=False)  # the menu holds the keyboard
        harness.wait_until(lambda: not app.menu_items(), what=f"the menu of the {name} closed")
    assert shown == {name: entries for name, _, entries in MENUS}
    # What is left works: the linked file is saved, as a download the page starts would be.
    subprocess.run(["xdotool", "mousemove", "--window", window, "--sync", "40",
                            str(100 + MENU_BAR_HEIGHT + 30), "click", "3"],
                           check=True, env=desktop.env())
    harness.wait_until(app.menu_items, what="the menu of the link")
    subprocess.run(["xdotool", "key", "Down", "Down", "Return"], check=True,
                           env=desktop.env())
    saved = desktop.downloads / "mezcla.wav"
    harness.wait_until(lambda: saved.exists() and saved.stat().st_size == 64 * 1024,
                       what="the linked file in Downloads")
    assert saved.read_bytes() == studio.files["/mezcla.wav"].body
    app.quit()


WHITE = "#ffffff"
HALF_WHITE = "rgba(255, 255, 255, 0.5)"
GREY = "#858585"  # HALF_WHITE over the window's own #0b0b0b


# A web server's own error page: no style at all, so black text on whatever lies under it.
SERVER_ERROR_PAGE = """<html><head><title>502 Bad Gateway</title></head>
<body><center><h1>502 Bad Gateway</h1></center><hr><center>nginx</center></body></html>"""


def test_a_page_without_a_background_of_its_own_is_shown_on_white(desktop, studio):
    """The server's plain error page sets no background; the window's dark colour stays
    for pages that paint their own, and for what the engine writes light on dark itself."""
    studio.pages["/error"] = SERVER_ERROR_PAGE
    studio.scenarios.append("""
      report('viewport', {pixels: innerWidth * innerHeight}).then(function () {
        location.href = '/error';
      });
    """)
    app = desktop.launch(target=studio.origin)
    page = studio.wait_for_report("viewport")["pixels"]
    studio.wait_for_request("/error")
    white = lambda name: harness.count_colour(desktop.screenshot(name), WHITE)
    # All of the page but its few words.
    harness.wait_until(lambda: white("error-page") > 0.95 * page, what="the error page on white")
    # A plain-text answer ("not found"), which the engine itself writes light on dark.
    app.press("ctrl+1")
    studio.wait_for_request("/dashboard")
    harness.wait_until(lambda: white("plain-text") < 0.05 * page, what="the text answer on dark")
    # The next page starts on the window's colour again: half-transparent white over it is
    # grey (over a white canvas it would be white).
    studio.pages["/dashboard/calendar"] = (
        f"<!doctype html><style>html {{ background: {HALF_WHITE} }}</style>")
    app.press("ctrl+2")
    studio.wait_for_request("/dashboard/calendar")
    harness.wait_until(
        lambda: harness.count_colour(desktop.screenshot("own"), GREY) > 0.95 * page,
        what="the page's half-white over the window's dark colour")
    app.quit()
