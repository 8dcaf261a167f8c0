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

# The page downloads each file by its link once the test puts /go up.
DOWNLOAD_WHEN_TOLD = """
  function download(path) {
    var a = document.createElement('a');
    a.href = path; a.download = '';
    document.body.appendChild(a); a.click();
  }
  report('ready');
  (function poll() {
    fetch('/go').then(function (answer) {
      if (!answer.ok) return setTimeout(poll, 100);
      download('/files/master');
      setTimeout(function () { download('/files/mezcla'); }, 300);
    });
  })();
"""


def accessible(desktop, title, *press):
    result = subprocess.run(
        ["/usr/bin/python3", str(harness.E2E_DIR / "accessible_tree.py"), "tarvo-studios", title,
         *(["--press", press[0]] if press else [])],
        capture_output=True, text=True, check=True, env=desktop.env(), timeout=30)
    return json.loads(result.stdout)


def named(nodes, role):
    return [node["name"] for node in nodes if node["role"] == role]


def test_the_panel_reads_out_a_running_download_and_acts_for_an_assistive_technology(
        desktop, studio):
    # About 16 s on the wire: long enough to read and cancel it halfway.
    studio.files["/files/mezcla"] = Download("mezcla.wav", size=4 * 1024 * 1024,
                                              chunk=64 * 1024, pause=0.25)
    master = studio.files["/files/master"] = Download("master.wav", size=256 * 1024, seed=3)
    master.headers.append(("Repr-Digest", f"sha-256=:{digest_of(master.body)}:"))
    studio.scenarios.append(DOWNLOAD_WHEN_TOLD)
    desktop.start_accessibility_bus()
    app = desktop.launch(target=studio.origin, NO_AT_BRIDGE=None)
    studio.wait_for_report("ready")
    app.window_id()
    assert "Descargas" not in named(accessible(desktop, MAIN), "push button")

    studio.pages["/go"] = "go"
    harness.wait_until(lambda: "Descargas" in named(accessible(desktop, MAIN), "push button"),
                       what="the download indicator")
    app.press("ctrl+shift+y")

    def both_rows():
        nodes = accessible(desktop, PANEL)
        labels = named(nodes, "label")
        running = re.compile(r"[\d,]+ (bytes|kB|MB) de 4,2 MB — [\d,]+ (kB|MB)/s, quedan? \d+ s")
        if "verificada" in labels and any(running.fullmatch(text) for text in labels):
            return nodes
        return None
    nodes = harness.wait_until(both_rows, what="the panel with both downloads")
    labels = named(nodes, "label")
    assert {"mezcla.wav", "descargando", "master.wav", "verificada"} <= set(labels)
    # One progress bar, the running download's, with its value; the finished one has none.
    bars = [node for node in nodes if node["role"] == "progress bar"]
    assert [bar["name"] for bar in bars] == ["mezcla.wav"]
    assert 0 < bars[0]["value"] < 1
    # The engine cannot pause: no Pausar. A verified file is shown and opened.
    assert sorted(named(nodes, "push button")) == [
        "Abrir master.wav", "Cancelar mezcla.wav", "Mostrar en la carpeta master.wav"]

    assert accessible(desktop, PANEL, "Abrir master.wav") == {"pressed": True}
    opened = harness.wait_until(desktop.opened.entries, what="the file opened")
    assert opened == [[(desktop.downloads / "master.wav").as_uri()]]

    assert accessible(desktop, PANEL, "Cancelar mezcla.wav") == {"pressed": True}
    harness.wait_until(lambda: "mezcla.wav" not in named(accessible(desktop, PANEL), "label"),
                       what="the cancelled row gone")
    harness.wait_until(lambda: sorted(p.name for p in desktop.downloads.iterdir()) ==
                       ["master.wav"], what="nothing of the cancelled download in Downloads")
    assert (desktop.downloads / "master.wav").read_bytes() == master.body
    # Cancelled by the user: no failure told.
    harness.stays_true(lambda: all("mezcla" not in n["body"] for n in desktop.notifications()),
                       1.0, what="no notice of the cancelled download")
    app.quit()
