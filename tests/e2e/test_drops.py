"""Files dragged from another program onto the page: the studio's own pages get them as
the web's drop event with every byte; other pages, and a page's own drag, get none."""
import hashlib
import os
import subprocess

import harness

STUDIO_HOSTS = ["app.tarvorecords.es"]

# Two drop zones side by side and a file field; what reaches them is reported, with the
# bytes of each dropped file hashed by the page, and the first dragover on a zone tells the
# test the drag has come. A link of the page drags a file URI of its own.
DROP_SCENARIO = r"""
  document.body.innerHTML =
    '<div id="izquierda" style="position:fixed;left:0;top:0;width:50%;height:60%"></div>' +
    '<div id="derecha" style="position:fixed;left:50%;top:0;width:50%;height:60%"></div>' +
    '<input id="campo" type="file" multiple style="position:fixed;left:10%;top:70%;width:30%;height:20%">' +
    '<a id="propio" href="#" draggable="true" style="position:fixed;left:60%;top:70%;width:30%;height:20%;background:#369">propio</a>';
  var seen = [];
  var over = {};
  document.getElementById('propio').addEventListener('dragstart', function (event) {
    event.dataTransfer.setData('text/uri-list', 'file://' + window.SECRET);
  });
  function hash(file) {
    return file.arrayBuffer().then(function (bytes) { return crypto.subtle.digest('SHA-256', bytes); })
      .then(function (digest) {
        return Array.from(new Uint8Array(digest)).map(function (b) { return ('0' + b.toString(16)).slice(-2); }).join('');
      });
  }
  function described(files) {
    return Promise.all(Array.from(files).map(function (file) {
      return hash(file).then(function (sha) { return {name: file.name, size: file.size, type: file.type, sha256: sha}; });
    }));
  }
  ['dragenter', 'dragover', 'dragleave', 'drop'].forEach(function (type) {
    document.addEventListener(type, function (event) {
      var zone = event.target.id;
      seen.push([type, zone, event.isTrusted]);
      if (type === 'dragleave' && event.isTrusted) over[zone] = false;
      if (type === 'dragover') {
        event.preventDefault();
        if (event.isTrusted && !over[zone]) { over[zone] = true; report('over', {zone: zone}); }
      }
      if (type !== 'drop') return;
      event.preventDefault();
      over = {};
      var events = seen;
      seen = [];
      var types = Array.from(event.dataTransfer.types);
      described(event.dataTransfer.files).then(function (files) {
        report('drop', {zone: zone, trusted: event.isTrusted, types: types, files: files,
                        x: event.clientX, y: event.clientY, events: events.slice(-3)});
      });
    }, true);
  });
  document.getElementById('campo').addEventListener('change', function (event) {
    described(event.target.files).then(function (files) { report('picked', {files: files}); });
  });
  report('zones');
"""


def make_stems(folder):
    """Two stems with binary bytes (one with a Spanish name and a space), and things a
    uri-list can name that are no file to hand over: a folder, a pipe, a missing file."""
    folder.mkdir()
    stems = {folder / "mezcla final ñ.wav": os.urandom(300 * 1024), folder / "voz.wav": b"\x00RIFF\xff"}
    for path, data in stems.items():
        path.write_bytes(data)
    (folder / "carpeta").mkdir()
    os.mkfifo(folder / "tubo")
    return stems, [folder / "carpeta", folder / "tubo", folder / "falta.wav"]


def described(path, data):
    return {"name": path.name, "size": len(data), "type": "audio/x-wav",
            "sha256": hashlib.sha256(data).hexdigest()}


def over(studio, zone):
    """A predicate: the page has seen a drag come over zone since this call."""
    seen = lambda: len([r for r in studio.reports if r.get("kind") == "over" and r["zone"] == zone])
    before = seen()
    return lambda: seen() > before


@harness.needs_root
def test_files_dropped_on_the_studios_page_arrive_whole():
    harness.assert_passes_in_private_network(
        "test_drops.py::test_files_dropped_on_the_studios_page_inside_private_network")


@harness.inside_private_network
def test_files_dropped_on_the_studios_page_inside_private_network():
    with harness.studio_on_production_names("drops", STUDIO_HOSTS) as (desktop, studio):
        stems, not_files = make_stems(desktop.root / "stems")
        studio.scenarios.append("window.SECRET = %r;" % str(next(iter(stems))) + DROP_SCENARIO)
        # The file dialog keeps its settings in GSettings; the test session has no dconf.
        app = desktop.launch(unset_target=True, GSETTINGS_BACKEND="memory")
        studio.wait_for_report("zones")
        right = app.page_point(0.75, 0.3)

        # Nothing in it is a file to hand over: the page gets no drop at all.
        nothing = desktop.drag_source([p.as_uri() for p in not_files], 1290, 880)
        assert not nothing.drag_to(*right, arrived=over(studio, "derecha"))

        uris = [p.as_uri() for p in not_files[:1]] + [p.as_uri() for p in stems] + \
            ["https://tarvo.studio/x.wav", next(iter(stems)).as_uri()]
        source = desktop.drag_source(uris, 1290, 880)
        assert source.drag_to(*right, arrived=over(studio, "derecha"))
        drop = studio.wait_for_report("drop")
        assert drop["zone"] == "derecha"
        assert drop["files"] == [described(p, d) for p, d in stems.items()]
        assert drop["types"] == ["Files"]
        # Entering, accepted by the zone's dragover, and dropped where the pointer was.
        assert drop["events"] == [["dragenter", "derecha", False], ["dragover", "derecha", False],
                                  ["drop", "derecha", False]]
        page_x = right[0] - app.page_point(0, 0)[0]
        assert abs(drop["x"] - page_x) <= 3, (drop["x"], page_x)

        # The left zone, with the zone under the pointer as the target.
        assert source.drag_to(*app.page_point(0.25, 0.3), arrived=over(studio, "izquierda"))
        assert studio.wait_for_report("drop", count=2)["zone"] == "izquierda"

        # A file field takes the files as a choice, as it does from the engine.
        assert source.drag_to(*app.page_point(0.25, 0.8), arrived=over(studio, "campo"))
        assert studio.wait_for_report("picked")["files"] == \
            [described(p, d) for p, d in stems.items()]

        # The page's own drag of a file URI, dropped on the page, grants nothing.
        pointer = lambda *args: subprocess.run(["xdotool", *map(str, args)], check=True,
                                               env=desktop.env())
        press = app.page_point(0.75, 0.8)
        coming = over(studio, "derecha")
        pointer("mousemove", "--sync", *press, "mousedown", "1")
        for n in range(1, 9):
            pointer("mousemove", "--sync", press[0], press[1] - 40 * n)
        # The engine starts its drag a moment after the pointer left: moves keep it coming.
        sway = iter(range(10 ** 6))

        def arrived():
            pointer("mousemove", "--sync", press[0] + next(sway) % 2, press[1] - 320)
            return coming()
        harness.wait_until(arrived, what="the page's own drag over the zone")
        pointer("mouseup", "1")
        own = studio.wait_for_report("drop", count=3)
        assert (own["zone"], own["trusted"], own["files"]) == ("derecha", True, [])

        # The page's own file field still opens the usual dialog.
        app.click(*app.page_point(0.25, 0.8))
        app.answer("Seleccionar archivos", "Escape")
        harness.wait_until(lambda: not app.visible_window("Seleccionar archivos"),
                           what="the dialog to close")
        assert app.quit() == 0


def test_a_page_without_a_grant_gets_no_dropped_files(desktop, studio):
    stems, _ = make_stems(desktop.root / "stems")
    studio.scenarios.append("window.SECRET = '/etc/hostname';" + DROP_SCENARIO)
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("zones")
    source = desktop.drag_source([p.as_uri() for p in stems], 1290, 880)
    source.drag_to(*app.page_point(0.75, 0.3), arrived=over(studio, "derecha"))
    drop = studio.wait_for_report("drop")
    # The engine's own drop, as on any web page of this engine: no files.
    assert (drop["zone"], drop["trusted"], drop["files"]) == ("derecha", True, [])
    assert app.quit() == 0
