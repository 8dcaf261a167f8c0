"""Files dragged from another program onto the page: the studio's own pages get them as
the web's drop event with every byte; other pages, and a page's own drag, get none."""
import hashlib
import os
import subprocess

import harness

STUDIO_HOSTS = ["app.tarvorecords.es"]

# Two drop zones side by side, a zone that accepts a drag only when it carries files (as
# drop-zone code often checks), a frame and a file field; what reaches them is reported,
# with the bytes of each dropped file hashed by the page, and the first dragover on a zone
# (and a drag leaving it) tells the test the drag has come (or gone). A link of the page
# drags a file URI of its own.
DROP_SCENARIO = r"""
  document.body.innerHTML =
    '<div id="izquierda" style="position:fixed;left:0;top:0;width:50%;height:60%"></div>' +
    '<div id="derecha" style="position:fixed;left:50%;top:0;width:50%;height:60%"></div>' +
    '<input id="campo" type="file" multiple style="position:fixed;left:10%;top:70%;width:30%;height:20%">' +
    '<div id="ficheros" style="position:fixed;left:42%;top:70%;width:16%;height:20%"></div>' +
    '<iframe id="marco" srcdoc="marco" style="position:fixed;left:55%;top:5%;width:15%;height:15%;border:0"></iframe>' +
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
      if (type === 'dragleave') { over[zone] = false; report('left', {zone: zone}); }
      if (type === 'dragover') {
        // The files zone lights up, and takes the drag, only for a drag that carries files.
        if (zone === 'ficheros' && !event.dataTransfer.types.includes('Files')) return;
        event.preventDefault();
        if (!over[zone]) { over[zone] = true; report('over', {zone: zone}); }
      }
      if (type !== 'drop') return;
      event.preventDefault();
      over = {};
      // The events since the last drop, each run of one kind on one element once.
      var events = seen.filter(function (e, i) { return i === 0 || e.join() !== seen[i - 1].join(); });
      seen = [];
      var types = Array.from(event.dataTransfer.types);
      var uris = event.dataTransfer.getData('text/uri-list');
      described(event.dataTransfer.files).then(function (files) {
        report('drop', {zone: zone, trusted: event.isTrusted, types: types, files: files, uris: uris,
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


def over(studio, zone, kind="over"):
    """A predicate: the page has seen a drag come over zone (with kind "left": leave it)
    since this call."""
    seen = lambda: len([r for r in studio.reports if r.get("kind") == kind and r["zone"] == zone])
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

        drops = 0

        def dropped():
            nonlocal drops
            drops += 1
            return studio.wait_for_report("drop", count=drops)

        # Nothing in it is a file to hand over: the engine's own drop, with the list.
        for uris, link in [([p.as_uri() for p in not_files], None),
                           (["https://tarvo.studio/x.wav"], "https://tarvo.studio/x.wav")]:
            nothing = desktop.drag_source(uris, 1290, 880)
            assert nothing.drag_to(*right, arrived=over(studio, "derecha")), uris
            drop = dropped()
            assert (drop["zone"], drop["trusted"], drop["files"]) == ("derecha", True, []), uris
            assert "text/uri-list" in drop["types"], drop["types"]
            if link:
                assert drop["uris"].split() == [link]

        uris = [p.as_uri() for p in not_files[:1]] + [p.as_uri() for p in stems] + \
            ["https://tarvo.studio/x.wav", next(iter(stems)).as_uri()]
        source = desktop.drag_source(uris, 1290, 880)
        assert source.drag_to(*right, arrived=over(studio, "derecha"))
        drop = dropped()
        assert drop["zone"] == "derecha"
        assert drop["files"] == [described(p, d) for p, d in stems.items()]
        # The link dragged with the files comes with them.
        assert sorted(drop["types"]) == ["Files", "text/uri-list"]
        assert drop["uris"].split() == ["https://tarvo.studio/x.wav"]
        # Entering, accepted by the zone's dragover, and dropped where the pointer was.
        assert drop["events"] == [["dragenter", "derecha", False], ["dragover", "derecha", False],
                                  ["drop", "derecha", False]]
        page_x = right[0] - app.page_point(0, 0)[0]
        assert abs(drop["x"] - page_x) <= 3, (drop["x"], page_x)

        # The left zone, with the zone under the pointer as the target.
        assert source.drag_to(*app.page_point(0.25, 0.3), arrived=over(studio, "izquierda"))
        assert dropped()["zone"] == "izquierda"

        # A zone that looks for files in the drag while it moves, before lighting up and
        # taking it.
        assert source.drag_to(*app.page_point(0.5, 0.8), arrived=over(studio, "ficheros"))
        drop = dropped()
        assert (drop["zone"], drop["files"]) == ("ficheros", [described(p, d) for p, d in stems.items()])

        # Let go over a frame, where no element of the page is: the drop the window is given
        # there is refused.
        assert not source.drag_to(*app.page_point(0.62, 0.12), arrived=over(studio, "derecha", "left"),
                                  via=(*right, over(studio, "derecha")))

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
        # The engine starts its drag a moment after the pointer left: moves keep it coming,
        # each somewhere new (the last step above ended where the first would go).
        sway = iter(range(1, 10 ** 6))

        def arrived():
            pointer("mousemove", "--sync", press[0] + next(sway) % 2, press[1] - 320)
            return coming()
        harness.wait_until(arrived, what="the page's own drag over the zone")
        pointer("mouseup", "1")
        own = dropped()
        assert (own["zone"], own["trusted"], own["files"]) == ("derecha", True, [])
        # The page's own data came with it: the engine's drop, not one the shell emptied.
        assert "text/uri-list" in own["types"], own["types"]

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


# One zone over the whole page that tries to read every file a drag lets it lay hands on,
# in every way a page reads one (text(), arrayBuffer(), a FileReader: what each got, in
# characters or bytes, or its error), and keeps each File it got. While the drag hovers it
# reads what dragenter and dragover give; when the drag leaves, it reads what it kept; at a
# drop, what the drop gives. It also tells whether its dragover and drop run with a user
# activation. The zone refuses the first drag that comes over it and accepts (cancels
# dragover) every later one.
PASSING_SCENARIO = r"""
  document.body.innerHTML = '<div id="zona" style="position:fixed;inset:0"></div>';
  var zone = document.getElementById('zona');
  var kept = [];
  var drags = 0;
  var reported = false;
  function bytesOf(file) {
    var failed = function (way) { return function (error) { return way + ': ' + error.name; }; };
    var reader = new Promise(function (resolve) {
      var reading = new FileReader();
      reading.onload = function () { resolve(reading.result.byteLength); };
      reading.onerror = function () { resolve(failed('FileReader')(reading.error)); };
      reading.readAsArrayBuffer(file);
    });
    return Promise.all([
      file.text().then(function (text) { return text.length; }, failed('text')),
      file.arrayBuffer().then(function (bytes) { return bytes.byteLength; }, failed('arrayBuffer')),
      reader]);
  }
  function tried(files) {
    return Promise.all(files.map(function (file) {
      return bytesOf(file).then(function (got) { return {name: file.name, type: file.type, got: got}; });
    }));
  }
  // The files of transfer, and of its items, each once.
  function filesOf(transfer) {
    var files = Array.from(transfer.files);
    Array.from(transfer.items).forEach(function (item) {
      var file = item.kind === 'file' && item.getAsFile();
      if (file && files.indexOf(file) < 0) files.push(file);
    });
    files.forEach(function (file) { if (kept.indexOf(file) < 0) kept.push(file); });
    return files;
  }
  ['dragenter', 'dragover'].forEach(function (type) {
    zone.addEventListener(type, function (event) {
      if (drags > 0) event.preventDefault();
      var files = filesOf(event.dataTransfer);
      if (type !== 'dragover' || reported) return;
      reported = true;
      var types = Array.from(event.dataTransfer.types);
      var active = navigator.userActivation.isActive;
      tried(files).then(function (files) {
        report('over', {zone: 'zona', accepted: drags > 0, types: types, files: files, active: active});
      });
    });
  });
  zone.addEventListener('dragleave', function () {
    drags++;
    reported = false;
    tried(kept).then(function (files) { report('left', {zone: 'zona', files: files}); });
  });
  zone.addEventListener('drop', function (event) {
    event.preventDefault();
    drags++;
    reported = false;
    var active = navigator.userActivation.isActive;
    tried(filesOf(event.dataTransfer)).then(function (files) { report('drop', {files: files, active: active}); });
  });
  report('zones');
"""


def bytes_read(files):
    """How much the page's reads of files got, all ways together; failed reads get none."""
    return sum(got for file in files for got in file["got"] if isinstance(got, int))


@harness.needs_root
def test_files_passing_over_the_studios_page_cannot_be_read():
    harness.assert_passes_in_private_network(
        "test_drops.py::test_files_passing_over_the_studios_page_inside_private_network")


@harness.inside_private_network
def test_files_passing_over_the_studios_page_inside_private_network():
    with harness.studio_on_production_names("drops", STUDIO_HOSTS) as (desktop, studio):
        stems, _ = make_stems(desktop.root / "stems")
        studio.scenarios.append(PASSING_SCENARIO)
        app = desktop.launch(unset_target=True)
        studio.wait_for_report("zones")
        source = desktop.drag_source([p.as_uri() for p in stems], 1290, 880)
        elsewhere = (source.centre[0], 200)
        assert elsewhere[0] > app.page_point(1, 0)[0]

        # Across the page and let go outside the window, on the bare desktop (which the drag
        # source counts as a drop done): by a zone that refuses the drag, and by one that
        # accepts it while it hovers.
        for passes, accepted in enumerate([False, True], start=1):
            source.drag_to(*elsewhere, arrived=over(studio, "zona", "left"),
                           via=(*app.page_point(0.5, 0.5), over(studio, "zona")), dropping=False)
            hover = studio.wait_for_report("over", count=passes)
            assert hover["accepted"] == accepted
            # The page learns that files are there, and their names and types, and reads
            # none of their bytes.
            assert "Files" in hover["types"], hover["types"]
            assert [(f["name"], f["type"]) for f in hover["files"]] == \
                [(p.name, "audio/x-wav") for p in stems]
            assert bytes_read(hover["files"]) == 0, hover["files"]
            # Nor does a drag passing over lend the page a user activation to act with.
            assert not hover["active"]
            # Nothing the page kept from the drag reads anything once it has left.
            left = studio.wait_for_report("left", count=passes)
            assert bytes_read(left["files"]) == 0, left["files"]
        assert not [r for r in studio.reports if r.get("kind") == "drop"]

        # Let go on the zone, the files are the page's, every byte of them.
        assert source.drag_to(*app.page_point(0.5, 0.5), arrived=over(studio, "zona"))
        drop = studio.wait_for_report("drop")
        assert [(f["name"], f["got"][1:]) for f in drop["files"]] == \
            [(p.name, [len(d)] * 2) for p, d in stems.items()]
        assert all(f["got"][0] > 0 for f in drop["files"]), drop["files"]
        assert not drop["active"]
        assert app.quit() == 0
