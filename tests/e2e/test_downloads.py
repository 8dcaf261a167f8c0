"""Downloads of the real program: saved into Downloads without a dialog, under names that
overwrite nothing, checked against the digest the server declares, and shown in the file
manager (the fake one on the session bus) once complete; failures, and completions the
user did not see, are told by one desktop notification per batch (the fake notification
service on the session bus)."""
import html
import json
import urllib.parse

import pytest

import harness
from harness import Download, digest_of

# Starts a download of each path, as a link with the download attribute does.
DOWNLOAD_ON_REQUEST = """
  window.download = function (path) {
    var a = document.createElement('a');
    a.href = path; a.download = '';
    document.body.appendChild(a); a.click();
  };
"""


def queue_downloads(studio, *paths):
    """The next studio page downloads paths by their links, 200 ms apart, so that they start
    in that order, when the user clicks it (a button fills the page): links are saved on
    the user's behalf only."""
    downloads = "".join(f"setTimeout(function () {{ download({path!r}); }}, {200 * i});"
                        for i, path in enumerate(paths))
    studio.scenarios.append(DOWNLOAD_ON_REQUEST + """
      var button = document.createElement('button');
      button.textContent = 'Descargar';
      button.style = 'position:fixed;inset:0;width:100%;height:100%';
      button.onclick = function () { """ + downloads + """ };
      document.body.appendChild(button);
      report('ready');
    """)


def revealed(desktop):
    """Paths shown through FileManager1.ShowItems, in order."""
    paths = []
    for call in desktop.bus_calls.entries():
        if call["method"] == "ShowItems":
            for uri in call["args"][0]:
                assert uri.startswith("file://"), uri
                paths.append(urllib.parse.unquote(uri[len("file://"):]))
    return paths


def wait_revealed(desktop, count):
    return harness.wait_until(lambda: len(revealed(desktop)) >= count and revealed(desktop),
                              what=f"{count} reveals")


def launcher_updates(desktop):
    """The LauncherEntry Update signals seen on the bus: (app URI, properties)."""
    return [call["args"] for call in desktop.bus_calls.entries() if call["method"] == "Update"]


def saved(desktop):
    return sorted(p.name for p in desktop.downloads.iterdir())


# Pauses of 20 ms between tries of a cut download, where a user waits a second.
FAST_RETRIES = {"TARVO_DOWNLOAD_RETRY_UNIT_MS": "20"}


def start(desktop, studio, *paths, **environment):
    """The program, its page downloading paths once the user, looking at the window,
    clicks it."""
    queue_downloads(studio, *paths)
    earlier = studio.report_count("ready")
    app = desktop.launch(target=studio.origin, **FAST_RETRIES, **environment)
    studio.wait_for_report("ready", count=earlier + 1)  # this launch's page, not the last's
    app.focus()
    app.click(*app.page_point(0.5, 0.5))
    return app


def wait_notifications(desktop, count, what="notifications"):
    return harness.wait_until(lambda: len(desktop.notifications()) >= count and
                              desktop.notifications(), what=f"{count} {what}")


def test_a_download_lands_in_downloads_and_is_revealed_and_the_next_is_numbered(desktop, studio):
    studio.files["/files/mix"] = Download("song (mix).wav")
    app = start(desktop, studio, "/files/mix")
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / "song (mix).wav")]
    assert (desktop.downloads / "song (mix).wav").read_bytes() == studio.files["/files/mix"].body
    app.quit()

    app = start(desktop, studio, "/files/mix")
    assert wait_revealed(desktop, 2)[1] == str(desktop.downloads / "song (mix) (1).wav")
    assert saved(desktop) == ["song (mix) (1).wav", "song (mix).wav"]
    app.quit()


def test_a_taken_archive_is_numbered_before_its_first_dot(desktop, studio):
    studio.files["/files/archive.tar.gz"] = Download("archive.tar.gz", size=64 * 1024)
    (desktop.downloads / "archive.tar.gz").write_bytes(b"older")
    app = start(desktop, studio, "/files/archive.tar.gz")
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / "archive (1).tar.gz")]
    assert (desktop.downloads / "archive.tar.gz").read_bytes() == b"older"
    app.quit()


def test_a_connection_cut_half_way_every_time_is_told_leaves_no_file_and_can_be_retried(
        desktop, studio):
    """A server without ranges that always cuts: the download starts over, says so once,
    tries a bounded number of times and then is told as failed; the notice asks for it
    again."""
    studio.files["/files/broken.wav"] = Download("broken.wav", size=4 * 1024 * 1024,
                                                 drop_after=2 * 1024 * 1024)
    app = start(desktop, studio, "/files/broken.wav")
    restarted, notice = wait_notifications(desktop, 2)
    assert restarted["summary"] == "Descarga reiniciada"
    assert notice["summary"] == "Descarga fallida"
    assert notice["body"] == "«broken.wav»: se perdió la conexión con el servidor."
    assert notice["app_name"] == harness.APP_ID
    assert notice["hints"]["desktop-entry"] == harness.APP_ID
    assert notice["actions"][:2] == ["default", "Reintentar"]  # nothing to show; a retry
    # The bar goes when the download has ended, here in failure.
    harness.wait_until(lambda: (launcher_updates(desktop) or [[None, {}]])[-1][1].get(
        "progress-visible") is False, what="the download to end")
    harness.stays_true(lambda: len(desktop.notifications()) == 2, 1.0, what="told once")
    assert revealed(desktop) == []
    assert saved(desktop) == []  # neither the name nor a partial file is left
    # The first request, the engine's, and the shell's own: one, then 12 fruitless tries.
    assert studio.paths().count("/files/broken.wav") == 14

    studio.files["/files/broken.wav"].drop_after = None  # the server is mended
    desktop.activate_notification(notice["id"])
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / "broken.wav")]
    assert (desktop.downloads / "broken.wav").read_bytes() == studio.files["/files/broken.wav"].body
    app.quit()


def test_a_link_download_the_server_hangs_up_on_before_answering_is_told(desktop, studio):
    """No answer, so no name from the server: the link's address names the file."""
    studio.files["/files/toma%20final.wav"] = Download("", hang_up=True)
    app = start(desktop, studio, "/files/toma%20final.wav")
    (notice,) = wait_notifications(desktop, 1)
    assert (notice["summary"], notice["body"]) == (
        "Descarga fallida", "«toma final.wav»: se perdió la conexión con el servidor.")
    harness.wait_until(lambda: (launcher_updates(desktop) or [[None, {}]])[-1][1].get(
        "progress-visible") is False, what="the download to end")
    harness.stays_true(lambda: len(desktop.notifications()) == 1, 1.0, what="told once")
    assert saved(desktop) == [] and revealed(desktop) == []
    app.quit()


# The name as saved ("<" and ">" are not kept in file names), shown exactly: the service
# reads markup, so what it is sent is that name escaped.
@pytest.mark.parametrize("name,shown", [("a <b> & c.wav", "a _b_ & c.wav"),
                                        ("a &lt;b&gt; & c.wav", "a &lt;b&gt; & c.wav")])
def test_a_failure_under_a_markup_service_shows_the_file_name_exactly(studio, request, name,
                                                                      shown):
    desktop = harness.Desktop(request.node.name, notification_capabilities=["body", "body-markup"])
    try:
        studio.files["/files/broken"] = Download(name, drop_after=512 * 1024)
        app = start(desktop, studio, "/files/broken")
        _, notice = wait_notifications(desktop, 2)
        assert notice["body"] == html.escape(f"«{shown}»: se perdió la conexión con el servidor.",
                                             quote=False)
        app.quit()
    finally:
        desktop.close()


def test_a_missing_downloads_folder_is_told(desktop, studio):
    studio.files["/files/mix.wav"] = Download("mix.wav", size=64 * 1024)
    desktop.downloads.rmdir()
    app = start(desktop, studio, "/files/mix.wav")
    (notice,) = wait_notifications(desktop, 1)
    assert notice["body"] == "«mix.wav»: la carpeta de descargas no existe."
    assert not desktop.downloads.exists() and revealed(desktop) == []
    app.quit()


@pytest.mark.parametrize("field,value", [
    ("Repr-Digest", lambda body: f"sha-512=:{digest_of(body, 'sha-512')}:"),
    ("Digest", lambda body: f"SHA-256={digest_of(body)}, MD5=ignored"),
    # A malformed declaration is no declaration: it never fails a good download.
    ("Repr-Digest", lambda body: "sha-256=:bm90IHRoaXJ0eS10d28gYnl0ZXM=:, sha-512=x"),
])
def test_a_file_matching_its_digest_is_revealed_as_usual(desktop, studio, field, value):
    master = Download("master.wav", size=3 * 1024 * 1024, seed=7)
    master.headers.append((field, value(master.body)))
    studio.files["/files/master.wav"] = master
    app = start(desktop, studio, "/files/master.wav")
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / "master.wav")]
    assert (desktop.downloads / "master.wav").read_bytes() == master.body
    # The user saw it; notices are posted after the reveal, so absence is watched a while.
    harness.stays_true(lambda: desktop.notifications() == [], 1.0, what="nothing posted")
    app.quit()


def test_a_file_not_matching_its_digest_is_set_aside_unrevealed_and_told(desktop, studio):
    master = Download("master.wav", size=3 * 1024 * 1024, seed=7)
    # What the studio meant to send: one byte differs from what arrives.
    meant = master.body[:-1] + bytes([(master.body[-1] + 1) % 256])
    master.headers.append(("Repr-Digest", f"sha-256=:{digest_of(meant)}:"))
    studio.files["/files/master.wav"] = master
    app = start(desktop, studio, "/files/master.wav")
    (notice,) = wait_notifications(desktop, 1)
    assert notice["summary"] == "Descarga fallida"
    assert notice["body"] == ("«master.wav»: su contenido no coincide con el que declaró el "
                              "servidor. Se ha guardado aparte como «master.wav.no-verificado».")
    assert saved(desktop) == ["master.wav.no-verificado"]
    assert (desktop.downloads / "master.wav.no-verificado").read_bytes() == master.body
    assert revealed(desktop) == []
    app.quit()


def test_overlapping_downloads_of_one_name_both_complete_and_reveal_their_own_files(desktop, studio):
    first = studio.files["/files/a/take.wav"] = Download("take.wav", pause=0.1, seed=1)
    second = studio.files["/files/b/take.wav"] = Download("take.wav", pause=0.1, seed=2)
    app = start(desktop, studio, "/files/a/take.wav", "/files/b/take.wav")
    # Both under way at once: the second starts before the first has ended.
    studio.wait_for_request("/files/b/take.wav")
    assert not revealed(desktop)
    shown = wait_revealed(desktop, 2)
    assert sorted(shown) == [str(desktop.downloads / "take (1).wav"),
                             str(desktop.downloads / "take.wav")]
    harness.stays_true(lambda: desktop.notifications() == [], 1.0,
                       what="nothing posted")  # seen as they came
    bodies = {(desktop.downloads / name).read_bytes() for name in ("take.wav", "take (1).wav")}
    assert bodies == {first.body, second.body}
    app.quit()


@pytest.mark.parametrize("name", ["../../escape.wav", "/etc/escape.wav", "a\\..\\b.wav", "..",
                                  "line\nbreak.wav", "nul\0.wav", "x" * 300 + ".wav"])
def test_hostile_suggested_names_stay_inside_downloads(desktop, studio, name):
    studio.files["/files/hostile"] = Download(name, size=16 * 1024)
    app = start(desktop, studio, "/files/hostile")
    (path,) = wait_revealed(desktop, 1)
    assert path.startswith(str(desktop.downloads) + "/")
    assert "/" not in path[len(str(desktop.downloads)) + 1:]
    assert len(path.rsplit("/", 1)[1].encode()) <= 255
    assert (desktop.downloads / path.rsplit("/", 1)[1]).stat().st_size == 16 * 1024
    assert not (desktop.home / "escape.wav").exists() and not (desktop.root / "escape.wav").exists()
    app.quit()


def test_a_download_finishing_while_the_window_is_hidden_is_revealed_and_told_and_its_click_reveals_it(
        desktop, studio):
    studio.files["/files/slow.wav"] = Download("slow.wav", pause=0.2)
    app = start(desktop, studio, "/files/slow.wav")
    studio.wait_for_request("/files/slow.wav")
    window = app.window_id()
    app.press("ctrl+w")
    harness.wait_until(lambda: not app.is_mapped(window), what="the window to go")
    (notice,) = wait_notifications(desktop, 1)
    assert (notice["summary"], notice["body"]) == ("Descarga completada", "slow.wav")
    assert notice["actions"][0] == "default"
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / "slow.wav")]  # as ever
    desktop.activate_notification(notice["id"])
    assert wait_revealed(desktop, 2) == [str(desktop.downloads / "slow.wav")] * 2
    assert not app.is_mapped(window)
    app.quit()


def test_downloads_started_together_are_told_once_when_they_all_end(desktop, studio):
    for n in range(3):
        studio.files[f"/files/stem{n}.wav"] = Download(f"stem{n}.wav", pause=0.15, seed=n)
    app = start(desktop, studio, *(f"/files/stem{n}.wav" for n in range(3)))
    studio.wait_for_request("/files/stem2.wav")
    window = app.window_id()
    app.press("ctrl+w")
    harness.wait_until(lambda: not app.is_mapped(window), what="the window to go")
    notices = harness.wait_until(
        lambda: [n for n in desktop.notifications() if n["summary"] == "3 archivos descargados"],
        what="the batch told")
    assert len(desktop.notifications()) == 1
    assert notices[0]["body"] == "stem0.wav, stem1.wav y stem2.wav"
    assert saved(desktop) == ["stem0.wav", "stem1.wav", "stem2.wav"]
    assert len(wait_revealed(desktop, 3)) == 3  # each file shown as it completed
    desktop.activate_notification(notices[0]["id"])
    assert wait_revealed(desktop, 4)[3:] == [str(desktop.downloads / "stem2.wav")]
    app.quit()


def test_the_launcher_icon_shows_the_progress_and_clears_it_at_the_end(desktop, studio):
    studio.files["/files/long.wav"] = Download("long.wav", pause=0.1)
    app = start(desktop, studio, "/files/long.wav")
    wait_revealed(desktop, 1)

    updates = lambda: launcher_updates(desktop)
    harness.wait_until(lambda: updates() and updates()[-1][1]["progress-visible"] is False,
                       what="the bar cleared")
    assert all(uri == "application://es.tarvorecords.studios.desktop" for uri, _ in updates())
    shown = [props["progress"] for _, props in updates() if props["progress-visible"]]
    assert len(shown) >= 3 and shown == sorted(shown) and 0 < shown[-2] < 1, shown
    app.quit()


def test_without_a_file_manager_the_folder_is_opened(studio, request):
    desktop = harness.Desktop(request.node.name, without_services=["org.freedesktop.FileManager1"])
    try:
        studio.files["/files/mix"] = Download("song (mix).wav", size=64 * 1024)
        app = start(desktop, studio, "/files/mix")
        assert desktop.opened.wait_for() == [str(desktop.downloads)]
        assert (desktop.downloads / "song (mix).wav").exists()
        app.quit()
    finally:
        desktop.close()


def test_a_response_the_engine_cannot_show_is_saved(desktop, studio):
    """A page navigating to a plain zip (no attachment header) downloads it."""
    studio.files["/files/stems.zip"] = Download("", size=64 * 1024, attachment=False)
    studio.scenarios.append(
        "document.body.insertAdjacentHTML('beforeend', '<a id=\"zip\" href=\"/files/stems.zip\" "
        "style=\"position:fixed;inset:0\">stems</a>'); report('ready');")
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("ready")
    app.focus()
    app.click(*app.page_point(0.5, 0.5))  # the user follows the link
    (path,) = wait_revealed(desktop, 1)
    assert path == str(desktop.downloads / "stems.zip")
    assert (desktop.downloads / "stems.zip").read_bytes() == studio.files["/files/stems.zip"].body
    app.quit()


def test_a_dangling_link_in_downloads_is_left_alone_and_the_file_numbered(desktop, studio):
    """The user's link to a file on a drive that is not plugged in keeps its name."""
    studio.files["/files/song.wav"] = Download("song.wav", size=64 * 1024)
    link = desktop.downloads / "song.wav"
    link.symlink_to("/media/usb/song.wav")
    app = start(desktop, studio, "/files/song.wav")
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / "song (1).wav")]
    assert (desktop.downloads / "song (1).wav").read_bytes() == studio.files["/files/song.wav"].body
    assert link.is_symlink() and str(link.readlink()) == "/media/usb/song.wav"
    assert saved(desktop) == ["song (1).wav", "song.wav"]
    app.quit()


def test_a_long_suggested_name_saves_and_so_does_its_numbered_copy(desktop, studio):
    """The engine writes into the name followed by ".wkdownload": a 250-byte name from the
    server is cut to leave room for that and for a number."""
    name = "m" * 246 + ".wav"
    studio.files["/files/long"] = Download(name, size=64 * 1024)
    app = start(desktop, studio, "/files/long", "/files/long")
    shown = wait_revealed(desktop, 2)
    names = sorted(path.rsplit("/", 1)[1] for path in shown)
    assert names == sorted(saved(desktop)) and len(names) == 2, names
    kept = "m" * (255 - len(".wkdownload") - len(" (1000)") - len(".wav"))
    assert names == [kept + " (1).wav", kept + ".wav"]
    for saved_name in names:
        assert (desktop.downloads / saved_name).read_bytes() == studio.files["/files/long"].body
    app.quit()


def test_a_long_name_numbered_past_ten_saves_intact(desktop, studio):
    """With "kept.wav" to "kept (9).wav" taken, a long name saves as "kept (10).wav": the
    number's extra digit still leaves room for the engine's partial suffix."""
    stem = "k" * (255 - len(".wkdownload") - len(" (1000)") - len(".wav"))
    for number in range(10):
        (desktop.downloads / (stem + (f" ({number})" if number else "") + ".wav")).write_bytes(b"old")
    studio.files["/files/long"] = Download(stem + ".wav", size=64 * 1024)
    app = start(desktop, studio, "/files/long")
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / (stem + " (10).wav"))]
    assert (desktop.downloads / (stem + " (10).wav")).read_bytes() == \
        studio.files["/files/long"].body
    assert (desktop.downloads / (stem + " (9).wav")).read_bytes() == b"old"
    app.quit()


# Clicks every link at once, in one task, as a "download all" button does when the user
# clicks it (the button fills the page); blob links are made of bytes built here and
# revoked as soon as they are clicked.
DOWNLOAD_ALL = """
  window.bytes = function (size, seed) {
    var data = new Uint8Array(size);
    for (var i = 0; i < size; i++) data[i] = (i * 31 + seed) %% 251;
    return data;
  };
  var button = document.createElement('button');
  button.textContent = 'Descargar todo';
  button.style = 'position:fixed;inset:0;width:100%%;height:100%%';
  button.onclick = function () {
    %s.forEach(function (link) {
      var a = document.createElement('a');
      a.href = link.blob ? URL.createObjectURL(new Blob([bytes(link.blob, link.seed)])) : link.href;
      a.download = link.name || '';
      document.body.appendChild(a);
      a.click();
      a.remove();
      if (link.blob) URL.revokeObjectURL(a.href);
    });
    report('clicked');
  };
  document.body.appendChild(button);
  report('ready');
"""


def click_download_all(app, studio):
    """The user's click on the page's "download all" button."""
    studio.wait_for_report("ready")
    app.click(*app.page_point(0.5, 0.5))
    studio.wait_for_report("clicked")


def expected_bytes(size, seed):
    return bytes((i * 31 + seed) % 251 for i in range(size))


def test_download_all_saves_every_file_clicked_at_once(desktop, studio):
    stems = {f"/files/stems/{n}": Download(f"{n}.wav", size=512 * 1024, seed=i)
             for i, n in enumerate(["voz", "bajo", "bateria"])}
    studio.files.update(stems)
    studio.scenarios.append(DOWNLOAD_ALL % json.dumps([{"href": path} for path in stems]))
    app = desktop.launch(target=studio.origin)
    click_download_all(app, studio)
    shown = wait_revealed(desktop, 3)
    assert sorted(shown) == sorted(str(desktop.downloads / f"{n}.wav")
                                   for n in ["voz", "bajo", "bateria"])
    for path, stem in stems.items():
        assert (desktop.downloads / stem.name).read_bytes() == stem.body
    assert saved(desktop) == ["bajo.wav", "bateria.wav", "voz.wav"]
    app.quit()


def test_download_all_of_one_name_and_of_blob_links_saves_each_under_its_own_name(
        desktop, studio):
    take = studio.files["/files/take"] = Download("take.wav", size=256 * 1024, seed=7)
    links = [{"href": "/files/take"}, {"href": "/files/take"},
             {"blob": 300 * 1024, "seed": 1, "name": "mezcla.wav"},
             {"blob": 1024 * 1024, "seed": 2, "name": "mezcla.wav"},
             {"blob": 1000, "seed": 3}]
    studio.scenarios.append(DOWNLOAD_ALL % json.dumps(links))
    app = desktop.launch(target=studio.origin)
    click_download_all(app, studio)
    wait_revealed(desktop, 5)
    assert saved(desktop) == ["descarga", "mezcla (1).wav", "mezcla.wav", "take (1).wav",
                              "take.wav"]
    assert (desktop.downloads / "take.wav").read_bytes() == take.body
    assert (desktop.downloads / "take (1).wav").read_bytes() == take.body
    mixes = {(desktop.downloads / n).read_bytes() for n in ["mezcla.wav", "mezcla (1).wav"]}
    assert mixes == {expected_bytes(300 * 1024, 1), expected_bytes(1024 * 1024, 2)}
    assert (desktop.downloads / "descarga").read_bytes() == expected_bytes(1000, 3)
    app.quit()


def test_without_a_notification_service_downloads_go_on(studio, request):
    desktop = harness.Desktop(request.node.name, without_services=["org.freedesktop.Notifications"])
    try:
        studio.files["/files/broken.wav"] = Download("broken.wav", drop_after=512 * 1024)
        studio.files["/files/mix.wav"] = Download("mix.wav", size=64 * 1024)
        app = start(desktop, studio, "/files/broken.wav", "/files/mix.wav")
        assert wait_revealed(desktop, 1) == [str(desktop.downloads / "mix.wav")]
        harness.wait_until(lambda: (launcher_updates(desktop) or [[None, {}]])[-1][1].get(
            "progress-visible") is False, what="both downloads to end")
        assert saved(desktop) == ["mix.wav"]
        assert app.running()
        app.quit()
    finally:
        desktop.close()  # fails on any GLib warning of the program's
