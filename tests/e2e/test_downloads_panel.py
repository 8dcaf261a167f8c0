"""The downloads panel as a screen reader finds it over the desktop's accessibility bus:
Ctrl+Shift+Y brings it up while a download runs; each row says its file, state and
progress, with a progress bar that carries its value and buttons named for their action
and file; pressing them as an assistive technology does acts on the download. The
download indicator shows in the window once there are downloads."""
import json
import re
import subprocess

import harness
from harness import Download, digest_of

MAIN = "Tarvo Studios"
PANEL = "Descargas"

# The page downloads each file by its link, 150 ms apart, when the user clicks it (a
# button fills the page): links are saved on the user's behalf only.
DOWNLOAD_ON_CLICK = """
  function download(path) {
    var a = document.createElement('a');
    a.href = path; a.download = '';
    document.body.appendChild(a); a.click();
  }
  var button = document.createElement('button');
  button.style = 'position:fixed;inset:0;width:100%;height:100%';
  button.onclick = function () {
    ['/files/master', '/files/toma', '/files/mezcla'].forEach(function (path, i) {
      setTimeout(function () { download(path); }, 150 * i);
    });
  };
  document.body.appendChild(button);
  report('ready');
"""


def accessible(desktop, title, *press):
    result = subprocess.run(
        ["/usr/bin/python3", str(harness.E2E_DIR / "accessible_tree.py"), "tarvo-studios", title,
         *(["--press", press[0]] if press else [])],
        capture_output=True, text=True, check=True, env=desktop.env(), timeout=30)
    return json.loads(result.stdout)


def named(nodes, role):
    return [node["name"] for node in nodes if node["role"] == role]


def revealed(desktop):
    return [uri for call in desktop.bus_calls.entries() if call["method"] == "ShowItems"
            for uri in call["args"][0]]


def test_the_panel_reads_out_a_running_download_and_acts_for_an_assistive_technology(
        desktop, studio):
    # About 16 s on the wire: long enough to read and cancel it halfway.
    studio.files["/files/mezcla"] = Download("mezcla.wav", size=4 * 1024 * 1024,
                                              chunk=64 * 1024, pause=0.25)
    master = studio.files["/files/master"] = Download("master.wav", size=256 * 1024, seed=3)
    master.headers.append(("Repr-Digest", f"sha-256=:{digest_of(master.body)}:"))
    # Its digest is not of what arrives: set aside.
    take = studio.files["/files/toma"] = Download("toma.wav", size=128 * 1024, seed=4)
    take.headers.append(("Repr-Digest", f"sha-256=:{digest_of(b'otra toma')}:"))
    studio.scenarios.append(DOWNLOAD_ON_CLICK)
    desktop.start_accessibility_bus()
    app = desktop.launch(target=studio.origin, NO_AT_BRIDGE=None)
    studio.wait_for_report("ready")
    app.window_id()
    assert "Descargas" not in named(accessible(desktop, MAIN), "push button")

    app.click(*app.page_point(0.5, 0.5))
    harness.wait_until(lambda: "Descargas" in named(accessible(desktop, MAIN), "push button"),
                       what="the download indicator")
    app.press("ctrl+shift+y")

    def all_rows():
        nodes = accessible(desktop, PANEL)
        labels = named(nodes, "label")
        running = re.compile(r"[\d,]+ (bytes|kB|MB) de 4,2 MB — [\d,]+ (kB|MB)/s, quedan? \d+ s")
        if {"verificada", "no verificada"} <= set(labels) and any(
                running.fullmatch(text) for text in labels):
            return nodes
        return None
    nodes = harness.wait_until(all_rows, what="the panel with the three downloads")
    labels = named(nodes, "label")
    assert {"mezcla.wav", "descargando", "master.wav", "verificada", "toma.wav",
            "no verificada", "262 kB", "131 kB"} <= set(labels)
    # One progress bar, the running download's, with its value; finished ones have none.
    bars = [node for node in nodes if node["role"] == "progress bar"]
    assert [bar["name"] for bar in bars] == ["mezcla.wav"]
    assert 0 < bars[0]["value"] < 1
    # The shell carries the bytes and can pause them. A verified file is shown and opened;
    # the bytes of an unverified one are shown where they were set aside, never opened.
    assert named(nodes, "push button") == [
        "Pausar mezcla.wav", "Cancelar mezcla.wav", "Reintentar toma.wav", "Mostrar en la carpeta toma.wav",
        "Mostrar en la carpeta master.wav", "Abrir master.wav"]

    assert accessible(desktop, PANEL, "Abrir master.wav") == {"pressed": True}
    opened = harness.wait_until(desktop.opened.entries, what="the file opened")
    assert opened == [[(desktop.downloads / "master.wav").as_uri()]]
    assert accessible(desktop, PANEL, "Mostrar en la carpeta toma.wav") == {"pressed": True}
    set_aside = (desktop.downloads / "toma.wav.no-verificado").as_uri()
    harness.wait_until(lambda: set_aside in revealed(desktop), what="the set-aside file shown")

    # Tab goes through every row and its buttons, top to bottom, and round again.
    subprocess.run(["xdotool", "windowfocus", "--sync", app.find_window(PANEL)], check=True,
                   env=desktop.env())
    stops = []
    for _ in range(9):
        subprocess.run(["xdotool", "key", "Tab"], check=True, env=desktop.env())
        stops.append(harness.wait_until(
            lambda: next((n["name"] for n in accessible(desktop, PANEL) if n["focused"] and
                          (not stops or n["name"] != stops[-1])), None),
            what=f"the focus after {len(stops) + 1} tabs"))
    # Wherever the focus was, nine tabs go round the panel once, in the order it shows.
    first = stops.index("mezcla.wav, descargando")
    assert stops[first:] + stops[:first] == [
        "mezcla.wav, descargando", "Pausar mezcla.wav", "Cancelar mezcla.wav",
        "toma.wav, no verificada", "Reintentar toma.wav", "Mostrar en la carpeta toma.wav",
        "master.wav, verificada", "Mostrar en la carpeta master.wav", "Abrir master.wav"]

    assert accessible(desktop, PANEL, "Cancelar mezcla.wav") == {"pressed": True}
    harness.wait_until(lambda: "mezcla.wav" not in named(accessible(desktop, PANEL), "label"),
                       what="the cancelled row gone")
    harness.wait_until(lambda: sorted(p.name for p in desktop.downloads.iterdir()) ==
                       ["master.wav", "toma.wav.no-verificado"],
                       what="nothing of the cancelled download in Downloads")
    assert (desktop.downloads / "master.wav").read_bytes() == master.body
    # Cancelled by the user: no failure told.
    harness.stays_true(lambda: all("mezcla" not in n["body"] for n in desktop.notifications()),
                       1.0, what="no notice of the cancelled download")

    # Asked again, through the same path: a new request, a new row in place of the old.
    assert accessible(desktop, PANEL, "Reintentar toma.wav") == {"pressed": True}
    # The engine's request, then the shell's, each time: the third is the new try's.
    studio.wait_for_request("/files/toma", count=3)
    harness.wait_until(lambda: sorted(p.name for p in desktop.downloads.iterdir()) ==
                       ["master.wav", "toma.wav (1).no-verificado", "toma.wav.no-verificado"],
                       what="the second try set aside too")
    harness.wait_until(lambda: named(accessible(desktop, PANEL), "label").count("toma.wav") == 1
                       and "no verificada" in named(accessible(desktop, PANEL), "label"),
                       what="one row for the file asked again")
    app.quit()


def test_earlier_sessions_rows_come_back_after_a_restart_and_a_failed_one_is_asked_again(
        desktop, studio):
    from test_downloads import queue_downloads
    master = studio.files["/files/master.wav"] = Download("master.wav", size=128 * 1024)
    studio.files["/files/toma.wav"] = Download("", hang_up=True)
    queue_downloads(studio, "/files/master.wav", "/files/toma.wav")
    desktop.start_accessibility_bus()
    app = desktop.launch(target=studio.origin, NO_AT_BRIDGE=None)
    studio.wait_for_report("ready")
    app.focus()
    app.click(*app.page_point(0.5, 0.5))

    def kept_recent():
        try:
            return json.loads(desktop.downloads_state_file.read_text())["recent"]
        except (OSError, ValueError, KeyError):
            return []
    harness.wait_until(lambda: len(kept_recent()) == 2, what="both downloads kept as ended")
    app.quit()

    take = studio.files["/files/toma.wav"] = Download("toma.wav", size=64 * 1024, seed=5)
    earlier = studio.report_count("loaded")
    app = desktop.launch(target=studio.origin, NO_AT_BRIDGE=None)
    studio.wait_for_report("loaded", count=earlier + 1)
    app.press("ctrl+shift+y")
    nodes = harness.wait_until(
        lambda: (lambda nodes: "toma.wav" in named(nodes, "label") and nodes)(
            accessible(desktop, PANEL)), what="the panel with the earlier session's rows")
    assert {"master.wav", "completada", "toma.wav",
            "fallida: se perdió la conexión con el servidor"} <= set(named(nodes, "label"))
    assert named(nodes, "push button") == [
        "Reintentar toma.wav", "Mostrar en la carpeta master.wav", "Abrir master.wav"]

    assert accessible(desktop, PANEL, "Reintentar toma.wav") == {"pressed": True}
    harness.wait_until(lambda: (desktop.downloads / "toma.wav").exists() and
                       (desktop.downloads / "toma.wav").read_bytes() == take.body,
                       what="the earlier session's download asked for again and saved")
    assert (desktop.downloads / "master.wav").read_bytes() == master.body
    app.quit()
