"""Downloads that survive a cut connection, a quit and a crash: the shell carries the bytes
itself and, where the server offers byte ranges with a validator, asks only for the rest
(Range with If-Range); a file that changed starts over and is never stitched from two
versions; a download under way at a quit or a kill carries on at the next launch, its
bytes gathered meanwhile beside its name, never under it."""
import json
import os
import stat
import time
import urllib.parse

import pytest

import harness
from harness import ResumableFile
from test_downloads import (FAST_RETRIES, launcher_updates, revealed, saved, start,
                            wait_notifications, wait_revealed)

def partial(desktop, name):
    return desktop.downloads / (name + ".parcial")


def kept_state(desktop):
    try:
        return json.loads(desktop.downloads_state_file.read_text())
    except (OSError, ValueError):
        return None


def test_a_cut_connection_carries_on_from_the_bytes_on_disk(desktop, studio):
    master = studio.files["/files/master.wav"] = ResumableFile(
        "master.wav", size=6 * 1024 * 1024, cut_after=3 * 1024 * 1024)
    app = start(desktop, studio, "/files/master.wav")
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / "master.wav")]
    assert (desktop.downloads / "master.wav").read_bytes() == master.body
    assert saved(desktop) == ["master.wav"]
    # The engine's first request is cancelled once the shell takes the download over; the
    # shell's own first request is cut; the next asks only for the rest of that version.
    assert master.asked == [{"range": None, "if_range": None}] * 2 + [
        {"range": f"bytes={3 * 1024 * 1024}-", "if_range": master.etag}]
    harness.stays_true(lambda: desktop.notifications() == [], 0.5, what="nothing to tell")
    app.quit()


def test_a_date_validates_the_rest_when_the_server_gives_no_etag(desktop, studio):
    mix = studio.files["/files/mix.wav"] = ResumableFile(
        "mix.wav", size=2 * 1024 * 1024, cut_after=1024 * 1024, etag=False)
    app = start(desktop, studio, "/files/mix.wav")
    wait_revealed(desktop, 1)
    assert (desktop.downloads / "mix.wav").read_bytes() == mix.body
    assert mix.asked[-1] == {"range": f"bytes={1024 * 1024}-", "if_range": mix.modified}
    app.quit()


def test_a_file_that_changed_between_attempts_starts_over_and_is_the_new_one_whole(
        desktop, studio):
    master = studio.files["/files/master.wav"] = ResumableFile(
        "master.wav", size=4 * 1024 * 1024, cut_after=2 * 1024 * 1024, seed=1, then_version=2)
    app = start(desktop, studio, "/files/master.wav")
    wait_revealed(desktop, 1)
    assert master.etag == '"v2"'
    assert (desktop.downloads / "master.wav").read_bytes() == master.body  # version 2, whole
    # It asked for the rest of version 1 and was given the whole of version 2.
    assert master.asked[-1] == {"range": f"bytes={2 * 1024 * 1024}-", "if_range": '"v1"'}
    assert saved(desktop) == ["master.wav"]
    app.quit()


def test_a_server_without_ranges_starts_over_says_so_once_and_completes(desktop, studio):
    stems = studio.files["/files/stems.zip"] = ResumableFile(
        "stems.zip", size=2 * 1024 * 1024, cut_after=1024 * 1024, cuts=2, ranges=False)
    app = start(desktop, studio, "/files/stems.zip")
    wait_revealed(desktop, 1)
    assert (desktop.downloads / "stems.zip").read_bytes() == stems.body
    # Tried once, answered with the whole file: not asked again.
    assert [asked["range"] for asked in stems.asked] == [None, None, f"bytes={1024 * 1024}-", None]
    (notice,) = wait_notifications(desktop, 1)
    assert (notice["summary"], notice["body"]) == (
        "Descarga reiniciada", "«stems.zip»: el servidor no permite continuar donde se cortó; "
        "empieza de nuevo desde el principio.")
    harness.stays_true(lambda: len(desktop.notifications()) == 1, 0.5, what="said once")
    app.quit()


def wait_under_way(desktop, studio, name, path):
    """Waits until the download has bytes on disk that its kept state vouches for."""
    studio.wait_for_request(path)
    harness.wait_until(lambda: (kept_state(desktop) or {}).get("pending") and
                       kept_state(desktop)["pending"][0]["bytes"] > 0,
                       what="bytes of the download kept on disk")
    assert partial(desktop, name).stat().st_size > 0
    # Nothing partial ever stands under the file's own name: it holds an empty file.
    assert (desktop.downloads / name).stat().st_size == 0


def finish_at_next_launch(desktop, studio, master, name):
    before = len(master.asked)
    app = desktop.launch(target=studio.origin, **FAST_RETRIES)
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / name)]
    assert (desktop.downloads / name).read_bytes() == master.body
    assert saved(desktop) == [name]
    carried_on = master.asked[before]
    assert carried_on["if_range"] == master.etag
    assert int(carried_on["range"][len("bytes="):-1]) > 0
    state = harness.wait_until(lambda: kept_state(desktop) and
                               not kept_state(desktop)["pending"] and kept_state(desktop),
                               what="the state to let go of the download")
    assert state["recent"][-1]["name"] == name and state["recent"][-1]["outcome"] == "completed"
    return app


def test_a_download_under_way_at_quit_carries_on_at_the_next_launch(desktop, studio):
    master = studio.files["/files/master.wav"] = ResumableFile(
        "master.wav", size=8 * 1024 * 1024, chunk=128 * 1024, pause=0.1)
    app = start(desktop, studio, "/files/master.wav")
    wait_under_way(desktop, studio, "master.wav", "/files/master.wav")
    app.press("ctrl+q")
    assert app.wait_exit() == 0
    assert revealed(desktop) == [] and desktop.notifications() == []
    assert stat.S_IMODE(os.stat(desktop.downloads_state_file).st_mode) == 0o600
    assert kept_state(desktop)["pending"][0]["path"] == str(desktop.downloads / "master.wav")
    master.pause = 0
    finish_at_next_launch(desktop, studio, master, "master.wav").quit()


def killed_under_way(desktop, studio):
    """Kills the program while it downloads a slowly served master.wav; returns the file,
    served at full speed from now on."""
    master = studio.files["/files/master.wav"] = ResumableFile(
        "master.wav", size=8 * 1024 * 1024, chunk=128 * 1024, pause=0.1)
    app = start(desktop, studio, "/files/master.wav")
    wait_under_way(desktop, studio, "master.wav", "/files/master.wav")
    app.process.kill()
    app.wait_exit()
    master.pause = 0
    return master


def test_a_download_under_way_when_the_program_is_killed_carries_on_at_the_next_launch(
        desktop, studio):
    master = killed_under_way(desktop, studio)
    assert (desktop.downloads / "master.wav").stat().st_size == 0
    finish_at_next_launch(desktop, studio, master, "master.wav").quit()


def test_a_download_whose_empty_file_was_deleted_meanwhile_carries_its_bytes_to_a_new_name(
        desktop, studio):
    master = killed_under_way(desktop, studio)
    (desktop.downloads / "master.wav").unlink()  # the user tidied the folder up
    finish_at_next_launch(desktop, studio, master, "master (1).wav").quit()
    assert not partial(desktop, "master.wav").exists()


def test_a_hostile_state_file_is_ignored(desktop, studio):
    """A pending download naming a file outside Downloads is never touched or fetched."""
    victim = desktop.home / "precious.txt"
    victim.write_text("keep me")
    desktop.downloads_state_file.parent.mkdir(parents=True)
    desktop.downloads_state_file.write_text(json.dumps({"pending": [
        {"url": studio.origin + "/files/x", "path": str(victim), "bytes": 1},
        {"url": "file:///etc/passwd", "path": str(desktop.downloads / "p"), "bytes": 0}],
        "recent": "nonsense"}))
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    harness.wait_until(lambda: kept_state(desktop) and kept_state(desktop)["pending"] == [],
                       what="the state rewritten")
    assert victim.read_text() == "keep me"
    assert "/files/x" not in studio.paths() and saved(desktop) == []
    assert app.running()
    app.quit()


class ForwardingProxy:
    """An HTTP proxy, as the system's proxy settings name one: each request it is sent is
    kept in seen (its address) and passed on to the server the address names."""

    def __init__(self):
        import http.client
        import http.server
        import threading
        proxy = self
        self.seen = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def forward(self):
                proxy.seen.append(self.path)
                target = urllib.parse.urlsplit(self.path)
                upstream = http.client.HTTPConnection(target.hostname, target.port, timeout=30)
                headers = {name: value for name, value in self.headers.items()
                           if name.lower() not in ("proxy-connection", "connection")}
                path = target.path + ("?" + target.query if target.query else "")
                sent = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                upstream.request(self.command, path, body=sent or None, headers=headers)
                answer = upstream.getresponse()
                body = answer.read()
                self.send_response(answer.status)
                for name, value in answer.getheaders():
                    if name.lower() not in ("connection", "transfer-encoding", "content-length"):
                        self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)
                self.close_connection = True
                upstream.close()

            do_GET = do_POST = do_HEAD = forward

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.address = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def test_the_shell_goes_through_the_systems_proxy_as_the_engine_does(desktop, studio):
    master = studio.files["/files/master.wav"] = ResumableFile("master.wav", size=1024 * 1024)
    proxy = ForwardingProxy()
    try:
        app = start(desktop, studio, "/files/master.wav", http_proxy=proxy.address)
        wait_revealed(desktop, 1)
        assert (desktop.downloads / "master.wav").read_bytes() == master.body
        # The engine's first request and the shell's own, both through the proxy: the
        # server saw no request that did not pass there.
        through = [a for a in proxy.seen if a.endswith("/files/master.wav")]
        assert len(through) >= 2 and len(through) == len(master.asked)
        assert proxy.seen[0].startswith(studio.origin)  # the page too
        app.quit()
    finally:
        proxy.close()


def test_the_shell_asks_as_the_engine_does_with_the_users_cookies_and_keeps_the_answers(
        desktop, studio):
    """The session cookie (HttpOnly, out of the page's reach) goes with every request; a
    cookie the file's answer sets is in the store for the next request; the user agent,
    the languages and the referrer are the engine's."""
    studio.page_headers["/"] = [("Set-Cookie", "sesion=abc; HttpOnly; Path=/")]
    master = studio.files["/files/master.wav"] = ResumableFile(
        "master.wav", size=2 * 1024 * 1024, cut_after=1024 * 1024,
        headers=[("Set-Cookie", "entregado=1; Path=/files")])
    app = start(desktop, studio, "/files/master.wav")
    wait_revealed(desktop, 1)
    assert (desktop.downloads / "master.wav").read_bytes() == master.body
    engines, shells_first, shells_rest = master.requests
    assert master.asked[2]["range"] == f"bytes={1024 * 1024}-"
    assert "sesion=abc" in shells_first["Cookie"]
    assert "sesion=abc" in shells_rest["Cookie"] and "entregado=1" in shells_rest["Cookie"]
    assert shells_first["User-Agent"] == engines["User-Agent"]
    # The user's languages, as the engine says them (es_ES.UTF-8 here).
    assert shells_first["Accept-Language"] == engines["Accept-Language"]
    assert shells_first["Accept-Language"].startswith("es")
    # The page's address, as the engine sends for a link of its own origin.
    assert shells_first["Referer"] == studio.origin + "/?app=desktop"
    app.quit()


def test_a_download_answering_a_form_post_stays_the_engines(desktop, studio):
    """A form's POST cannot be asked again safely: the engine saves what it answered."""
    form = studio.files["/files/export"] = harness.Download("export.zip", size=256 * 1024)
    studio.scenarios.append(
        "var f = document.createElement('form'); f.method = 'POST'; f.action = '/files/export';"
        "var i = document.createElement('input'); i.name = 'x'; i.value = '1'; f.appendChild(i);"
        "document.body.appendChild(f);"
        "var b = document.createElement('button');"
        "b.style = 'position:fixed;inset:0;width:100%;height:100%';"
        "b.onclick = function () { f.submit(); }; document.body.appendChild(b);"
        "report('ready');")
    app = desktop.launch(target=studio.origin, **FAST_RETRIES)
    studio.wait_for_report("ready")
    app.focus()
    app.click(*app.page_point(0.5, 0.5))  # the user sends the form
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / "export.zip")]
    assert (desktop.downloads / "export.zip").read_bytes() == form.body
    assert studio.paths("POST").count("/files/export") == 1
    assert "/files/export" not in studio.paths("GET")
    app.quit()


class CutThenRedirected(ResumableFile):
    """Cut half way once, and from then on sent elsewhere."""

    def __init__(self, name, location, **options):
        super().__init__(name, **options)
        self.location = location

    def serve(self, handler):
        if self.cuts == 0:
            self.asked.append({"range": handler.headers.get("Range"), "redirected": True})
            return harness.Redirect(self.location).serve(handler)
        super().serve(handler)


def test_a_redirect_of_a_later_attempt_is_judged_as_the_window_would(desktop, studio):
    """Where the window would not go, the shell's own request does not either: the
    download ends there, nothing is opened outside and nothing partial is left."""
    address = harness.network_address()
    if address is None:
        pytest.skip("needs an address of this machine other than loopback")
    elsewhere = harness.StudioStub(address=address)
    try:
        elsewhere.files["/x"] = ResumableFile("x.wav", size=1024 * 1024)
        studio.files["/files/master.wav"] = turned = CutThenRedirected(
            "master.wav", f"{elsewhere.origin}/x", size=2 * 1024 * 1024, cut_after=1024 * 1024)
        app = start(desktop, studio, "/files/master.wav")
        harness.wait_until(lambda: any(a.get("redirected") for a in turned.asked),
                           what="the redirect")
        harness.wait_until(lambda: (launcher_updates(desktop) or [[None, {}]])[-1][1].get(
            "progress-visible") is False, what="the download to end")
        harness.wait_until(lambda: kept_state(desktop)["pending"] == [],
                           what="the download let go of")
        assert elsewhere.paths() == [] and desktop.opened.entries() == []
        assert saved(desktop) == [] and revealed(desktop) == []
        harness.stays_true(lambda: desktop.notifications() == [], 0.5, what="nothing told")
        app.quit()
    finally:
        elsewhere.close()


def test_the_panel_pauses_a_download_and_resumes_it_from_the_bytes_on_disk(desktop, studio):
    from test_downloads import queue_downloads
    from test_downloads_panel import PANEL, accessible, named
    master = studio.files["/files/master.wav"] = ResumableFile(
        "master.wav", size=4 * 1024 * 1024, chunk=64 * 1024, pause=0.1)
    queue_downloads(studio, "/files/master.wav")
    desktop.start_accessibility_bus()
    app = desktop.launch(target=studio.origin, NO_AT_BRIDGE=None, **FAST_RETRIES)
    studio.wait_for_report("ready")
    app.focus()
    app.click(*app.page_point(0.5, 0.5))
    studio.wait_for_request("/files/master.wav", count=2)  # the engine's, then the shell's
    app.press("ctrl+shift+y")
    harness.wait_until(lambda: "Pausar master.wav" in named(accessible(desktop, PANEL),
                                                            "push button"),
                       what="the row with its Pausar button")
    assert accessible(desktop, PANEL, "Pausar master.wav") == {"pressed": True}
    harness.wait_until(lambda: "en pausa" in named(accessible(desktop, PANEL), "label"),
                       what="the row paused")
    paused_at = partial(desktop, "master.wav").stat().st_size
    assert 0 < paused_at < master.size
    harness.stays_true(lambda: len(master.asked) == 2, 1.0, what="no request while paused")

    assert accessible(desktop, PANEL, "Reanudar master.wav") == {"pressed": True}
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / "master.wav")]
    assert (desktop.downloads / "master.wav").read_bytes() == master.body
    # Carried on from the bytes on disk, asked for the rest of that very version.
    assert master.asked[2:] == [{"range": f"bytes={paused_at}-", "if_range": master.etag}]
    app.quit()


def test_a_file_put_under_the_reserved_name_meanwhile_stays_and_the_download_takes_a_free_one(
        desktop, studio):
    """The user removed the empty file that held the name and put a file of their own
    there: it is never overwritten nor is the download thrown away."""
    master = studio.files["/files/master.wav"] = ResumableFile(
        "master.wav", size=4 * 1024 * 1024, chunk=128 * 1024, pause=0.1)
    app = start(desktop, studio, "/files/master.wav")
    wait_under_way(desktop, studio, "master.wav", "/files/master.wav")
    (desktop.downloads / "master.wav").unlink()
    (desktop.downloads / "master.wav").write_bytes(b"la toma del usuario")
    master.pause = 0
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / "master (1).wav")]
    assert (desktop.downloads / "master (1).wav").read_bytes() == master.body
    assert (desktop.downloads / "master.wav").read_bytes() == b"la toma del usuario"
    assert saved(desktop) == ["master (1).wav", "master.wav"]
    app.quit()


def test_an_untrusted_certificate_fails_the_download_for_that_reason_untried_and_leaves_nothing(
        desktop, studio, tmp_path):
    """A later attempt sent to an HTTPS server whose certificate nothing on the system
    trusts: never accepted, never tried again, told as a certificate failure."""
    _, cert, key = harness.make_test_ca(tmp_path, ["localhost"])
    stranger = harness.StudioStub(tls=(cert, key))
    try:
        stranger.files["/x"] = ResumableFile("x.wav", size=1024 * 1024)
        address = f"https://127.0.0.1:{stranger.port}/x"
        studio.files["/files/master.wav"] = turned = CutThenRedirected(
            "master.wav", address, size=2 * 1024 * 1024, cut_after=1024 * 1024)
        app = start(desktop, studio, "/files/master.wav")
        (notice,) = wait_notifications(desktop, 1)
        assert (notice["summary"], notice["body"]) == (
            "Descarga fallida", "«master.wav»: el certificado del servidor no es de confianza.")
        harness.stays_true(lambda: sum(1 for a in turned.asked if a.get("redirected")) == 1, 1.0,
                           what="not tried again")
        assert stranger.paths() == []
        harness.wait_until(lambda: saved(desktop) == [], what="nothing left in Downloads")
        app.quit()
    finally:
        stranger.close()


class CutThenUnavailable(ResumableFile):
    """Cut once after cut_after bytes, then unavailable (status, 503 unless told) until
    mended."""

    def __init__(self, name, status=503, **options):
        super().__init__(name, **options)
        self.status = status
        self.unavailable = False

    def serve(self, handler):
        if self.unavailable:
            with self._lock:
                self.asked.append({"range": handler.headers.get("Range"), "unavailable": True,
                                   "at": time.monotonic()})
            handler.send_response(self.status)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return
        cutting = self.cuts > 0
        super().serve(handler)
        if cutting and self.cuts == 0:
            self.unavailable = True


def given_up(desktop):
    """The downloads kept as given up, with their bytes, in the state file."""
    return [p for p in (kept_state(desktop) or {}).get("pending", []) if "given_up_at" in p]


def fail_keeping_the_bytes(desktop, studio, master, why, **launch):
    """Clicks for master (served at /files/master.wav) and waits until its download fails,
    told with why and a Reintentar, its bytes kept. Returns (the program, its notice)."""
    from test_downloads import queue_downloads
    studio.files["/files/master.wav"] = master
    queue_downloads(studio, "/files/master.wav")
    app = desktop.launch(target=studio.origin, **FAST_RETRIES, **launch)
    studio.wait_for_report("ready")
    app.focus()
    app.click(*app.page_point(0.5, 0.5))
    (notice,) = wait_notifications(desktop, 1)
    assert (notice["summary"], notice["body"]) == ("Descarga fallida", f"«master.wav»: {why}.")
    assert notice["actions"][:2] == ["default", "Reintentar"]
    harness.wait_until(lambda: given_up(desktop), what="the download kept as given up")
    return app, notice


def give_up_keeping_the_bytes(desktop, studio, **environment):
    """A download that got half way and then found the server unavailable at every try,
    until it gave up. Returns (the program, the file, its notice, the bytes kept)."""
    # Slow enough that the engine's own first request is let go of before any cut.
    master = CutThenUnavailable(
        "master.wav", size=2 * 1024 * 1024, cut_after=1024 * 1024, chunk=128 * 1024, pause=0.05)
    app, notice = fail_keeping_the_bytes(desktop, studio, master,
                                         "el servidor respondió con un error", **environment)
    # The bytes and their version are kept, beside the name still held for them.
    (kept,) = given_up(desktop)
    assert kept["given_up_at"] > 0 and kept["etag"] == master.etag
    assert 0 < kept["bytes"] <= 1024 * 1024
    assert partial(desktop, "master.wav").stat().st_size >= kept["bytes"]
    assert (desktop.downloads / "master.wav").stat().st_size == 0
    # Twelve fruitless tries after the cut, then no more by itself.
    harness.stays_true(lambda: sum(1 for a in master.asked if a.get("unavailable")) == 12, 1.0,
                       what="no more tries")
    return app, master, notice, kept["bytes"]


def assert_carried_on_from(desktop, master, kept_bytes):
    harness.wait_until(lambda: (desktop.downloads / "master.wav").stat().st_size > 0,
                       what="the file whole under its name")
    assert (desktop.downloads / "master.wav").read_bytes() == master.body
    assert master.asked[-1] == {"range": f"bytes={kept_bytes}-", "if_range": master.etag}
    assert saved(desktop) == ["master.wav"]


@harness.needs_root
def test_a_waiting_download_tries_at_once_when_the_network_comes_back():
    harness.assert_passes_in_private_network(
        "test_resumed_downloads.py::test_network_back_inside_private_network")


@harness.inside_private_network
def test_network_back_inside_private_network():
    """The system's network (a default route, as the kernel tells GLib's monitor) goes and
    comes back while a cut download waits seconds for its next try: it tries at once."""
    import subprocess
    from test_downloads import queue_downloads
    ip = lambda *args: subprocess.run(["ip", *args], check=True)
    ip("link", "set", "lo", "up")
    ip("addr", "add", "192.0.2.1/32", "dev", "lo")
    ip("route", "add", "default", "dev", "lo")
    studio = harness.StudioStub()
    desktop = harness.Desktop("network-back")
    try:
        master = studio.files["/files/master.wav"] = CutThenUnavailable(
            "master.wav", size=2 * 1024 * 1024, cut_after=1024 * 1024, chunk=128 * 1024,
            pause=0.05)
        queue_downloads(studio, "/files/master.wav")
        app = desktop.launch(target=studio.origin)  # pauses of 1, 2, 4, 8 ... s
        studio.wait_for_report("ready")
        app.focus()
        app.click(*app.page_point(0.5, 0.5))
        # Three fruitless tries: the next waits eight seconds.
        harness.wait_until(lambda: sum(1 for a in master.asked if a.get("unavailable")) == 3,
                           what="three fruitless tries")
        master.unavailable = False
        ip("route", "del", "default", "dev", "lo")
        ip("route", "add", "default", "dev", "lo")
        back = time.monotonic()
        harness.wait_until(lambda: (desktop.downloads / "master.wav").stat().st_size > 0,
                           what="the file whole under its name")
        tried = next(i for i, a in enumerate(master.asked) if a.get("unavailable") is None and
                     i > 0 and master.asked[i - 1].get("unavailable"))
        assert master.asked[tried]["range"] is not None
        assert (desktop.downloads / "master.wav").read_bytes() == master.body
        assert time.monotonic() - back < 4  # well before the eight seconds' try
        app.quit()
    finally:
        desktop.close()
        studio.close()


def test_a_download_that_gives_up_keeps_its_bytes_and_the_notices_retry_carries_on(
        desktop, studio):
    app, master, notice, kept_bytes = give_up_keeping_the_bytes(desktop, studio)
    master.unavailable = False  # the server is back
    desktop.activate_notification(notice["id"])
    assert_carried_on_from(desktop, master, kept_bytes)
    app.quit()


def test_a_download_that_gave_up_waits_at_the_next_launch_for_the_panels_retry(desktop, studio):
    from test_downloads_panel import PANEL, accessible, named
    desktop.start_accessibility_bus()
    app, master, _, kept_bytes = give_up_keeping_the_bytes(desktop, studio, NO_AT_BRIDGE=None)
    app.quit()
    master.unavailable = False
    asked = len(master.asked)
    app = desktop.launch(target=studio.origin, NO_AT_BRIDGE=None, **FAST_RETRIES)
    studio.wait_for_report("loaded")
    app.press("ctrl+shift+y")
    nodes = harness.wait_until(
        lambda: (lambda nodes: "Reintentar master.wav" in named(nodes, "push button") and nodes)(
            accessible(desktop, PANEL)), what="the failed row with its Reintentar button")
    assert "fallida: el servidor respondió con un error" in named(nodes, "label")
    # Never carried on without the user asking.
    assert len(master.asked) == asked
    assert partial(desktop, "master.wav").stat().st_size >= kept_bytes
    assert accessible(desktop, PANEL, "Reintentar master.wav") == {"pressed": True}
    assert_carried_on_from(desktop, master, kept_bytes)
    app.quit()


def test_a_refused_try_to_carry_on_keeps_the_bytes_for_the_retry(desktop, studio):
    """After a cut, the server refuses the rest (a sign-in that ran out, say): no use
    trying by itself, but the bytes so far wait for Reintentar."""
    master = CutThenUnavailable("master.wav", status=403, size=2 * 1024 * 1024,
                                cut_after=1024 * 1024, chunk=128 * 1024, pause=0.05)
    app, notice = fail_keeping_the_bytes(desktop, studio, master,
                                         "el servidor respondió con un error")
    (kept,) = given_up(desktop)
    assert 0 < kept["bytes"] <= 1024 * 1024 and kept["etag"] == master.etag
    assert sum(1 for a in master.asked if a.get("unavailable")) == 1  # refused: not asked again
    master.unavailable = False
    desktop.activate_notification(notice["id"])
    assert_carried_on_from(desktop, master, kept["bytes"])
    app.quit()


@harness.needs_root
def test_a_full_disk_keeps_the_bytes_and_the_retry_carries_on_once_there_is_room(
        desktop, studio):
    master = ResumableFile("master.wav", size=6 * 1024 * 1024, chunk=128 * 1024, pause=0.1)
    app, notice = fail_keeping_the_bytes(desktop, studio, master, "no queda espacio en el disco",
                                         downloads_room="4m")
    # The user makes room and asks again: only the rest is fetched.
    app.make_room(desktop.downloads, "16m")
    (kept,) = given_up(desktop)  # read now: a sync that ended after the give-up may add some
    assert kept["etag"] == master.etag and 0 < kept["bytes"] <= 4 * 1024 * 1024
    folder = app.seen_by_program(desktop.downloads)
    assert (folder / "master.wav.parcial").stat().st_size >= kept["bytes"]
    desktop.activate_notification(notice["id"])
    harness.wait_until(lambda: (folder / "master.wav").stat().st_size > 0,
                       what="the file whole under its name")
    assert (folder / "master.wav").read_bytes() == master.body
    assert master.asked[-1] == {"range": f"bytes={kept['bytes']}-", "if_range": master.etag}
    assert not (folder / "master.wav.parcial").exists()
    app.quit()


class FallsSilent(ResumableFile):
    """The shell's first answer (the second whole one asked for: the engine's comes first)
    sends silent_after bytes and then nothing, its connection left open, for silence
    seconds; every other answer is as a ResumableFile's."""

    def __init__(self, name, silent_after, silence=25, **options):
        super().__init__(name, **options)
        self.silent_after, self.silence = silent_after, silence
        self.whole_asks = 0
        self.fell_silent_at = None
        self.asked_at = []

    def serve(self, handler):
        with self._lock:
            self.asked_at.append(time.monotonic())
            if handler.headers.get("Range") is None:
                self.whole_asks += 1
            falls_silent = handler.headers.get("Range") is None and self.whole_asks == 2
        if not falls_silent:
            return super().serve(handler)
        with self._lock:
            self.asked.append({"range": None, "if_range": None})
        handler.send_response(200)
        handler.send_header("Content-Length", str(len(self.body)))
        handler.send_header("Accept-Ranges", "bytes")
        handler.send_header("ETag", self.etag)
        handler.end_headers()
        handler.wfile.write(self.body[:self.silent_after])
        handler.wfile.flush()
        self.fell_silent_at = time.monotonic()
        time.sleep(self.silence)
        handler.close_connection = True


def test_a_server_that_falls_silent_mid_body_is_noticed_within_the_silence_limit_and_resumed(
        desktop, studio):
    master = studio.files["/files/master.wav"] = FallsSilent(
        "master.wav", silent_after=1024 * 1024, size=2 * 1024 * 1024)
    app = start(desktop, studio, "/files/master.wav")
    assert wait_revealed(desktop, 1) == [str(desktop.downloads / "master.wav")]
    assert (desktop.downloads / "master.wav").read_bytes() == master.body
    # The silence limit is thirty pauses' units, two seconds at least: here two.
    resumed_at = next(t for t in master.asked_at if t > master.fell_silent_at)
    assert 1.5 < resumed_at - master.fell_silent_at < 8
    assert master.asked[-1] == {"range": f"bytes={1024 * 1024}-", "if_range": master.etag}
    app.quit()


@pytest.mark.parametrize("digest_over,saved_as", [("whole", "master.wav"),
                                                  ("second half", "master.wav.no-verificado")])
def test_the_digest_is_checked_over_the_whole_file_after_a_resume(desktop, studio, digest_over,
                                                                 saved_as):
    master = studio.files["/files/master.wav"] = ResumableFile(
        "master.wav", size=2 * 1024 * 1024, cut_after=1024 * 1024)
    body = master.body if digest_over == "whole" else master.body[1024 * 1024:]
    master.headers.append(("Repr-Digest", f"sha-256=:{harness.digest_of(body)}:"))
    app = start(desktop, studio, "/files/master.wav")
    harness.wait_until(lambda: saved(desktop) == [saved_as], what=f"{saved_as} saved")
    assert (desktop.downloads / saved_as).read_bytes() == master.body
    assert master.asked[-1]["range"] == f"bytes={1024 * 1024}-"
    app.quit()
