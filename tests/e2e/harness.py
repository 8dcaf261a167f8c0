"""The end-to-end fixture: the real tarvo-studios under Xvfb, on a private session bus,
with a temporary home, a stub of the studio web application, recorded external opens,
notifications and file-manager reveals, and screenshots.

Every wait has a deadline; nothing sleeps a fixed time and hopes.
"""
import contextlib
import hashlib
import http.server
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

import pytest

PROJECT = Path(__file__).resolve().parents[2]
E2E_DIR = Path(__file__).resolve().parent
EXECUTABLE = Path(os.environ.get("TARVO_EXECUTABLE", PROJECT / "build" / "tarvo-studios"))
# Preloaded to make one allocation of a chosen size throw (tests/e2e/failing_new.cpp).
FAILING_NEW = Path(os.environ.get("TARVO_FAILING_NEW",
                                  EXECUTABLE.parent / "tests" / "e2e" / "libfailing_new.so"))
ARTIFACTS = Path(os.environ.get("TARVO_ARTIFACTS", PROJECT / "test-artifacts"))

DEFAULT_TIMEOUT = 20.0
# The application identifier: its bus name, and the object path of its actions and menus.
APP_ID = "es.tarvorecords.studios"
APP_PATH = "/es/tarvorecords/studios"


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, what="condition", interval=0.05):
    """Polls predicate until it returns a truthy value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def stays_true(predicate, duration, what="condition", interval=0.1):
    """A wait on absence: checks predicate for the whole of duration seconds, failing at
    once when it stops holding."""
    start = time.monotonic()
    while time.monotonic() - start < duration:
        if not predicate():
            raise AssertionError(f"{what} stopped holding after {time.monotonic() - start:.1f} s")
        time.sleep(interval)


def pointer_to(env, x, y):
    """The xdotool words that move the pointer to screen position (x, y) and wait until it
    is there; none when it is there already, where `--sync` would wait 15 s for a move."""
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True,
                           text=True, check=True, env=env).stdout
    at = dict(line.split("=", 1) for line in where.split())
    if (int(at["X"]), int(at["Y"])) == (int(x), int(y)):
        return []
    return ["mousemove", "--sync", str(x), str(y)]


def network_address():
    """An IPv4 address of this machine other than loopback, or None."""
    result = subprocess.run(["ip", "-4", "-o", "addr", "show", "scope", "global"],
                            capture_output=True, text=True)
    for line in result.stdout.splitlines():
        fields = line.split()
        if "inet" in fields:
            return fields[fields.index("inet") + 1].split("/")[0]
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class JsonLines:
    """A file that a helper process appends JSON lines to."""

    def __init__(self, path):
        self.path = Path(path)
        self.path.touch()

    def entries(self):
        text = self.path.read_text()
        # A last line without its newline is still being written.
        return [json.loads(line) for line in text.split("\n")[:-1] if line.strip()]

    def wait_for(self, predicate=lambda entry: True, timeout=DEFAULT_TIMEOUT, what="an entry"):
        return wait_until(lambda: next((e for e in self.entries() if predicate(e)), None),
                          timeout, what)


# ------------------------------------------------------------------ the studio stub

# The web application's stand-in page: it reports what the shell told it, then runs the
# scenario's script. Reports are POSTed to /report as JSON.
STUDIO_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Studio</title></head>
<body><h1>Studio stub</h1>
<script>
window.report = function (kind, data) {
  return fetch('/report', {method: 'POST', body: JSON.stringify(Object.assign({kind: kind}, data || {}))});
};
report('loaded', {
  href: location.href,
  target: window.__TARVO_TARGET__,
  mode: window.__TARVO_MODE__,
  marker: document.documentElement.classList.contains('tarvo-desktop'),
  historyLength: history.length
}).then(function () { %(scenario)s });
</script></body></html>
"""

# A page that tells the test each time it is shown, from the network or from the engine's
# back-forward cache alike.
SHOWN_PAGE = """<!doctype html><meta charset="utf-8"><title>shown</title><body><script>
addEventListener('pageshow', function () {
  fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'shown', path: location.pathname})});
});
</script>"""


class _StubServer(http.server.ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True
    # A page of frames opens dozens of connections at once: the connections past a short
    # listen queue would wait out the client's SYN retries, seconds each.
    request_queue_size = 256


class StudioStub:
    """A loopback stand-in for the studio's server. Every request is recorded; "/" and
    "/?..." serve the studio page, running the next queued scenario script once."""

    def __init__(self, port=0, tls=None, robots_status=200, address="127.0.0.1",
                 robots_cache="no-store"):
        self.requests = []
        self.reports = []
        self.scenarios = []
        self.robots_status = robots_status
        # False: every answer closes its connection, so that close() leaves nothing serving.
        self.keep_alive = True
        self.robots_cache = robots_cache
        # How many probes are answered; later ones get their connection dropped unanswered.
        self.robots_answers = None
        self.pages = {}
        # path -> [(name, value)]: headers added to the answers of that page (cookies).
        self.page_headers = {}
        # path -> Download: files served as attachments, slowly.
        self.files = {}
        # path -> seconds a page waits before it is answered (a slow server).
        self.delays = {}
        # path -> (content type, bytes): media and other plain files, with byte ranges.
        self.media = {}
        # path -> where a 302 answer sends the browser.
        self.redirects = {}
        # Paths that take large uploads: each body is read in pieces and only its size and
        # SHA-256 kept, in uploads.
        self.sinks = set()
        self.uploads = []
        self._lock = threading.Condition()
        stub = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, status, body=b"", content_type="text/html; charset=utf-8",
                      cache="no-store", headers=()):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", cache)
                for name, value in headers:
                    self.send_header(name, value)
                if not stub.keep_alive:
                    self.send_header("Connection", "close")
                    self.close_connection = True
                self.end_headers()
                self.wfile.write(body)

            def _send_range(self, content_type, body):
                # Media players ask for byte ranges: to probe, and to reach an index kept
                # at the end of the file.
                wanted = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
                if wanted is None:
                    self._send(200, body, content_type, "max-age=0")
                    return
                ranges = [("Accept-Ranges", "bytes")]
                start = int(wanted.group(1))
                end = min(int(wanted.group(2) or len(body) - 1), len(body) - 1)
                if start > end:
                    self._send(416, b"", content_type, "max-age=0",
                               [("Content-Range", f"bytes */{len(body)}")])
                    return
                self._send(206, body[start:end + 1], content_type, "max-age=0",
                           ranges + [("Content-Range", f"bytes {start}-{end}/{len(body)}")])

            def handle(self):
                # The TLS handshake happens here, in this connection's thread, so that a
                # client slow to speak holds up no other connection.
                if isinstance(self.connection, ssl.SSLSocket):
                    try:
                        self.connection.do_handshake()
                    except OSError:
                        return  # a client that refused the certificate, or went away
                super().handle()

            def raw_path(self):
                # http.server folds leading slashes in self.path; the request line keeps them.
                return self.requestline.split(" ")[1]

            def do_GET(self):
                stub._record(self)
                path = self.raw_path().split("?", 1)[0]
                if path.endswith("/robots.txt"):
                    if not stub._answer_probe():
                        self.close_connection = True
                        return
                    self._send(stub.robots_status, b"User-agent: *\n", "text/plain",
                               stub.robots_cache)
                elif path in stub.delays and path in stub.pages:
                    time.sleep(stub.delays[path])
                    self._send(200, stub.pages[path].encode())
                elif path in stub.files:
                    stub.files[path].serve(self)
                elif path in stub.redirects:
                    self._send(302, headers=[("Location", stub.redirects[path])])
                elif path in stub.media:
                    self._send_range(*stub.media[path])
                elif path in stub.pages:
                    self._send(200, stub.pages[path].encode(),
                               headers=stub.page_headers.get(path, ()))
                elif path.strip("/") == "" or path.endswith("/"):
                    self._send(200, (STUDIO_PAGE % {"scenario": stub._next_scenario()}).encode(),
                               headers=stub.page_headers.get(path, ()))
                else:
                    self._send(404, b"not found", "text/plain")

            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                if self.raw_path() in stub.sinks:
                    digest, left = hashlib.sha256(), length
                    while left:
                        piece = self.rfile.read(min(left, 1 << 20))
                        if not piece:
                            break
                        digest.update(piece)
                        left -= len(piece)
                    with stub._lock:
                        stub.uploads.append({"path": self.raw_path(), "size": length - left,
                                             "sha256": digest.hexdigest()})
                        stub._lock.notify_all()
                    self._send(204)
                    return
                body = self.rfile.read(length)
                stub._record(self, body)
                if self.raw_path() in stub.files:  # a form that answers with a file
                    stub.files[self.raw_path()].serve(self)
                    return
                if self.raw_path() == "/report":
                    with stub._lock:
                        stub.reports.append(json.loads(body or b"{}"))
                        stub._lock.notify_all()
                self._send(204)

        self.server = _StubServer((address, port), Handler)
        if tls is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(tls[0], tls[1])
            # tls[2], when given: {host name: (cert, key)} answered with their own certificate.
            others = {}
            for host, (cert, key) in (tls[2] if len(tls) > 2 else {}).items():
                others[host] = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                others[host].load_cert_chain(cert, key)

            def by_name(connection, server_name, _):
                if server_name in others:
                    connection.context = others[server_name]
            context.sni_callback = by_name
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True,
                                                     do_handshake_on_connect=False)
        self.port = self.server.server_address[1]
        self.origin = f"http://{address}:{self.port}"
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self._thread.start()

    def _record(self, handler, body=b""):
        with self._lock:
            self.requests.append({"method": handler.command, "path": handler.raw_path(),
                                  "headers": dict(handler.headers), "body": body,
                                  "time": time.monotonic()})
            self._lock.notify_all()

    def _answer_probe(self):
        with self._lock:
            if self.robots_answers is None:
                return True
            self.robots_answers -= 1
            return self.robots_answers >= 0

    def _next_scenario(self):
        with self._lock:
            return self.scenarios.pop(0) if self.scenarios else ""

    def paths(self, method="GET"):
        with self._lock:
            return [r["path"] for r in self.requests if r["method"] == method]

    def wait_for_request(self, path, count=1, timeout=DEFAULT_TIMEOUT):
        """Waits until path has been requested count times; returns those requests."""
        def seen():
            with self._lock:
                hits = [r for r in self.requests if r["path"] == path]
            return hits if len(hits) >= count else None
        return wait_until(seen, timeout, f"request #{count} for {path} (seen {self.paths()})")

    def report_count(self, kind):
        """How many reports of kind have come so far."""
        with self._lock:
            return len([r for r in self.reports if r.get("kind") == kind])

    def wait_for_report(self, kind, count=1, timeout=DEFAULT_TIMEOUT):
        def seen():
            with self._lock:
                hits = [r for r in self.reports if r.get("kind") == kind]
            return hits[count - 1] if len(hits) >= count else None
        return wait_until(seen, timeout, f"report #{count} of kind {kind!r}")

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Download:
    """A file the stub serves as an attachment under a suggested name, in chunks with a
    pause between them so that downloads overlap and show progress; with drop_after, the
    connection is dropped after that many bytes, and with hang_up before any answer at all.
    headers: more response fields, such as a digest (see digest_of)."""

    def __init__(self, name, size=2 * 1024 * 1024, chunk=256 * 1024, pause=0.05,
                 drop_after=None, seed=0, attachment=True, headers=(), hang_up=False,
                 status=200):
        self.name = name
        self.status = status  # 206: a partial answer, whatever was asked
        self.attachment = attachment  # False: a plain zip response, no suggested name
        self.body = bytes((i * 31 + seed) % 251 for i in range(size))
        self.chunk, self.pause, self.drop_after = chunk, pause, drop_after
        self.headers = list(headers)
        self.hang_up = hang_up

    def serve(self, handler):
        if self.hang_up:
            handler.close_connection = True
            handler.connection.shutdown(socket.SHUT_RDWR)
            return
        quoted = urllib.parse.quote(self.name, safe="")
        handler.send_response(self.status)
        handler.send_header("Content-Type",
                            "application/octet-stream" if self.attachment else "application/zip")
        handler.send_header("Content-Length", str(len(self.body)))
        if self.attachment:
            handler.send_header("Content-Disposition", f"attachment; filename*=UTF-8''{quoted}")
        for name, value in self.headers:
            handler.send_header(name, value)
        handler.end_headers()
        limit = len(self.body) if self.drop_after is None else self.drop_after
        for start in range(0, limit, self.chunk):
            handler.wfile.write(self.body[start:min(start + self.chunk, limit)])
            handler.wfile.flush()
            time.sleep(self.pause)
        if self.drop_after is not None:
            handler.close_connection = True
            handler.connection.shutdown(socket.SHUT_RDWR)


class ResumableFile:
    """A file served as a studio's file server does: with byte ranges and a validator (an
    ETag, or with etag=False a Last-Modified date), honouring If-Range. Every request is
    kept in asked as its Range and If-Range. The first cuts answers that get that far drop
    the connection after cut_after bytes of their body (an answer whose client hangs up
    first, as the engine does when the shell takes a download over, is no cut); with
    then_version, the file changes to that version (other bytes, another validator) at the
    first cut. pause: seconds between chunks (a slow server)."""

    def __init__(self, name, size=4 * 1024 * 1024, chunk=256 * 1024, pause=0.02, cut_after=None,
                 cuts=1, seed=0, then_version=None, etag=True, ranges=True, headers=()):
        self.name, self.size, self.chunk, self.pause = name, size, chunk, pause
        self.headers = list(headers)
        self.cut_after, self.cuts, self.then_version = cut_after, cuts, then_version
        self.use_etag, self.ranges = etag, ranges
        self.asked = []
        self.requests = []  # each request's header fields
        self._lock = threading.Lock()
        self.set_version(seed)

    def set_version(self, seed):
        self.seed = seed
        self.body = bytes((i * 31 + seed) % 251 for i in range(self.size))
        self.etag = f'"v{seed}"'
        self.modified = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(1700000000 + seed))

    def serve(self, handler):
        with self._lock:
            self.asked.append({"range": handler.headers.get("Range"),
                               "if_range": handler.headers.get("If-Range")})
            self.requests.append(dict(handler.headers))
            cut = self.cut_after if self.cuts > 0 else None
            body, validator = self.body, self.etag if self.use_etag else self.modified
        wanted = re.fullmatch(r"bytes=(\d+)-", handler.headers.get("Range") or "")
        start = 0
        if self.ranges and wanted and handler.headers.get("If-Range") == validator and \
                int(wanted.group(1)) < len(body):
            start = int(wanted.group(1))
        handler.send_response(206 if start else 200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Length", str(len(body) - start))
        quoted = urllib.parse.quote(self.name, safe="")
        handler.send_header("Content-Disposition", f"attachment; filename*=UTF-8''{quoted}")
        if self.ranges:
            handler.send_header("Accept-Ranges", "bytes")
        if start:
            handler.send_header("Content-Range", f"bytes {start}-{len(body) - 1}/{len(body)}")
        if self.use_etag:
            handler.send_header("ETag", self.etag)
        handler.send_header("Last-Modified", self.modified)
        for name, value in self.headers:
            handler.send_header(name, value)
        handler.end_headers()
        limit = len(body) if cut is None else start + min(cut, len(body) - start)
        try:
            for offset in range(start, limit, self.chunk):
                handler.wfile.write(body[offset:min(offset + self.chunk, limit)])
                handler.wfile.flush()
                if self.pause:
                    time.sleep(self.pause)
        except (BrokenPipeError, ConnectionResetError):
            handler.close_connection = True
            return
        if cut is not None:
            with self._lock:
                self.cuts -= 1
                if self.then_version is not None:
                    self.set_version(self.then_version)
            handler.close_connection = True
            handler.connection.shutdown(socket.SHUT_RDWR)


class Redirect:
    """An answer sending the client on to location, served in place of a file."""

    def __init__(self, location, status=302):
        self.location, self.status = location, status

    def serve(self, handler):
        handler.send_response(self.status)
        handler.send_header("Location", self.location)
        handler.send_header("Content-Length", "0")
        handler.end_headers()


def digest_of(body, algorithm="sha-256"):
    """The base64 digest of body, as a digest field carries it."""
    import base64
    import hashlib
    return base64.b64encode(hashlib.new(algorithm.replace("-", ""), body).digest()).decode()


class SilentServer:
    """A server that never answers: it accepts every connection and then drops it at once
    (a closed or broken server) or, while holding is set, keeps it open without a word (a
    stuck proxy). The time of each accepted connection is kept."""

    def __init__(self, port=0, holding=False):
        self.accepted = []
        self.holding = holding
        self._held = []
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self._open = True
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while self._open:
            try:
                connection, _ = self.sock.accept()
            except OSError:
                return
            self.accepted.append(time.monotonic())
            if self.holding:
                self._held.append(connection)
                continue
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            connection.close()

    def close(self):
        self._open = False
        self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()
        self._thread.join(5)
        for connection in self._held:
            connection.close()


# ------------------------------------------------------------------ the desktop session

SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%(dir)s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


# No key bindings and no menus of the window manager's own: every key reaches the program.
OPENBOX_CONFIG = """<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
"""


# Weston's headless back end has no input devices, so the compositor offers no seat; GTK
# then complains while setting up key bindings. A real session always has a seat.
SEATLESS_COMPOSITOR_WARNINGS = ("gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed",)
# GTK's accessibility bridge, when a screen reader's question reaches a popup menu that is
# being taken down (GTK's own menus, one in a few closes): only with the accessibility bus.
MENU_TEARDOWN_ACCESSIBILITY_WARNINGS = (
    "atk_state_set_contains_state: assertion 'ATK_IS_STATE_SET (set)' failed",
    "g_object_unref: assertion 'G_IS_OBJECT (object)' failed",
    "gtk_container_forall: assertion 'GTK_IS_CONTAINER (container)' failed",
)


class Desktop:
    """Xvfb (or, with wayland=True, a headless Weston and no X server), a private session
    bus with fake notification and file-manager services, a temporary home with a Downloads
    folder, and a recording xdg-open first on PATH."""

    def __init__(self, name, without_services=(), wayland=False, notification_capabilities=None):
        # Screenshots are named after the test; ImageMagick reads "[...]" in a file name.
        self.name = re.sub(r"[^A-Za-z0-9_.-]+", "-", name).strip("-")
        self.root = Path(tempfile.mkdtemp(prefix="tarvo-e2e-"))
        self.home = self.root / "home"
        self.downloads = self.home / "Downloads"
        self.downloads.mkdir(parents=True)
        (self.home / ".config").mkdir()
        (self.home / ".config" / "user-dirs.dirs").write_text(
            'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.bin = self.root / "bin"
        self.bin.mkdir()
        shutil.copy(E2E_DIR / "xdg-open", self.bin / "xdg-open")
        self.opened = JsonLines(self.root / "xdg-open.jsonl")
        self.bus_calls = JsonLines(self.root / "bus-calls.jsonl")
        self._processes = []
        self._apps = []
        self.window_manager = False
        self.wayland = wayland
        self.accessibility = False  # see start_accessibility_bus
        self.display = None
        if wayland:
            self._start_weston()
        else:
            self._start_xvfb()

        # A session bus that activates nothing: the fakes below own their names. Without
        # the desktop's accessibility bus, the web engine's processes start no connection
        # to it that could race their own exit.
        bus_config = self.root / "session-bus.conf"
        bus_config.write_text(SESSION_BUS_CONFIG % {"dir": self.root})
        self._bus = subprocess.Popen(
            ["dbus-daemon", f"--config-file={bus_config}", "--nofork", "--nopidfile",
             "--print-address=1"],
            stdout=subprocess.PIPE, text=True)
        self.bus_address = self._bus.stdout.readline().strip()
        self._processes.append(self._bus)

        self._services = subprocess.Popen(
            ["/usr/bin/python3", str(E2E_DIR / "fake_services.py"), str(self.bus_calls.path),
             *without_services,
             *([f"--capabilities={','.join(notification_capabilities)}"]
               if notification_capabilities is not None else [])],
            stdout=subprocess.PIPE, text=True, env=self.env())
        self._processes.append(self._services)
        if self._services.stdout.readline().strip() != "ready":
            raise RuntimeError("the fake desktop services did not start")

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        # -noreset: by default the server resets whenever its last client leaves (between
        # two launches, or between two polls of wmctrl), and a client that connects during
        # the reset is turned away; on a loaded machine that took whole tests down.
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1400x1000x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            self.display = ":" + pipe.readline().strip()
        self._processes.append(xvfb)

    def _start_weston(self):
        # The socket goes in XDG_RUNTIME_DIR, which is the session's own folder (mode 0700).
        socket_path = self.root / "wayland-tarvo"
        with open(self.root / "weston.log", "wb") as log:
            weston = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--socket=wayland-tarvo",
                 "--width=1400", "--height=1000", "--idle-time=0", "--no-config"],
                env={"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": str(self.root)},
                stdout=log, stderr=subprocess.STDOUT)
        self._processes.append(weston)
        wait_until(lambda: socket_path.exists() or weston.poll() is not None, what="Weston")
        if weston.poll() is not None:
            raise RuntimeError("Weston did not start:\n" + (self.root / "weston.log").read_text())

    def env(self, **extra):
        env = {
            "PATH": f"{self.bin}:/usr/local/bin:/usr/bin:/bin",
            "HOME": str(self.home),
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local" / "share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(self.root),
            # The program's users are Spanish: every run is in their locale.
            "LANG": "es_ES.UTF-8",
            "TARVO_TEST_OPEN_LOG": str(self.opened.path),
            "NO_AT_BRIDGE": "1",
        }
        if self.wayland:
            env.update(WAYLAND_DISPLAY="wayland-tarvo", GDK_BACKEND="wayland")
        else:
            env["DISPLAY"] = self.display
        env.update({k: v for k, v in extra.items() if v is not None})
        for name in [k for k, v in extra.items() if v is None]:
            env.pop(name, None)
        return env

    def drag_source(self, uris, x, y):
        """Another program's window at screen position (x, y), to drag uris from."""
        return DragSource(self, uris, x, y)

    def launch(self, target=None, args=(), unset_target=False, executable=EXECUTABLE,
               read_only_home=False, downloads_room=None, **env):
        """Starts tarvo-studios; target is TARVO_APP_URL (None with unset_target: unset);
        env adds or, with None, removes variables. With read_only_home (root only), the
        program sees its home folder on a read-only mount of a private mount namespace;
        with downloads_room (root only; a size as mount takes it, "4m"), its Downloads
        folder is a file system of that size there, seen from outside through
        App.seen_by_program and resized with App.make_room."""
        extra = {} if unset_target else {"TARVO_APP_URL": target}
        extra.update(env)
        argv = [str(executable), *args]
        if read_only_home:
            # unshare and the shell each exec the next: the program keeps the pid started here.
            argv = ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                    'mount --bind "$HOME" "$HOME" && mount -o remount,bind,ro "$HOME" && '
                    'exec "$@"', "read-only-home", *argv]
        elif downloads_room:
            argv = ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                    f'mount -t tmpfs -o size={downloads_room} tmpfs "{self.downloads}" && '
                    'exec "$@"', "small-downloads", *argv]
        app = App(self, argv, self.env(**extra))
        self._processes.append(app.process)
        self._apps.append(app)
        return app

    @property
    def downloads_state_file(self):
        """Where the program keeps its downloads under way and recent ones for this user."""
        return self.home / ".local" / "state" / APP_ID / "downloads.json"

    @property
    def window_state_file(self):
        """Where the program keeps its main window's size, place and zoom for this user."""
        return self.home / ".local" / "state" / APP_ID / "window-main.json"

    def start_window_manager(self):
        """Runs openbox on the display, for tests of what a window manager does: close
        requests, fullscreen, minimising. Returns once it manages the screen."""
        config = self.root / "openbox-rc.xml"
        config.write_text(OPENBOX_CONFIG)
        manager = subprocess.Popen(["openbox", "--config-file", str(config)], env=self.env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._processes.append(manager)
        wait_until(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True,
                                          env=self.env()).returncode == 0,
                   what="the window manager")
        self.window_manager = True

    def start_accessibility_bus(self):
        """Runs the desktop's accessibility bus, as a session with a screen reader does; a
        program launched with NO_AT_BRIDGE=None then shows its widgets on it."""
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    env=self.env(), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self._processes.append(launcher)
        owned = lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
            capture_output=True, text=True, env=self.env()).stdout.rstrip().endswith("true")
        wait_until(owned, what="the accessibility bus")
        self.accessibility = True

    def screenshot(self, name):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / f"{self.name}-{name}.png"
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                       check=True, env=self.env())
        return path

    def glib_warnings(self):
        """Every GLib, GTK or WebKit warning or critical line the program wrote in this session."""
        expected = SEATLESS_COMPOSITOR_WARNINGS if self.wayland else ()
        if self.accessibility:
            expected += MENU_TEARDOWN_ACCESSIBILITY_WARNINGS
        return [line for app in self._apps for line in app.output().splitlines()
                if ("-WARNING **" in line or "-CRITICAL **" in line)
                and not any(text in line for text in expected)]

    def notifications(self):
        """The Notify calls the fake notification service received, in order, each as
        {"id", "app_name", "summary", "body", "actions", "hints"}."""
        calls = [call for call in self.bus_calls.entries() if call["method"] == "Notify"]
        return [{"id": call["id"], "app_name": call["args"][0], "summary": call["args"][3],
                 "body": call["args"][4], "actions": call["args"][5], "hints": call["args"][6]}
                for call in calls]

    def stop_services(self):
        """The fake services leave the session bus, as a notification service that quits."""
        self._services.terminate()
        self._services.wait(5)

    def activate_notification(self, notification_id, action="default"):
        """The user clicks the notification: the fake service emits ActionInvoked for it,
        then closes it, as a desktop does."""
        from gi.repository import Gio, GLib
        bus = Gio.DBusConnection.new_for_address_sync(
            self.bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "es.tarvorecords.tests.FakeNotifications", "Activate",
                      GLib.Variant("(us)", (notification_id, action)), None, 0, 5000, None)
        bus.close_sync(None)

    def close(self):
        """Ends every process; fails when the program wrote a GLib warning or critical."""
        self._stop()
        warnings = self.glib_warnings()
        shutil.rmtree(self.root, ignore_errors=True)
        assert not warnings, "the program warned:\n" + "\n".join(warnings)

    def _stop(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def process_tree(root):
    """root and every process under it that still runs, found from the parent ids in
    /proc: {pid: (command name, the /proc/<pid>/stat fields after the name)}."""
    processes = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            name, rest = (entry / "stat").read_text().split("(", 1)[1].rsplit(")", 1)
        except (OSError, ValueError):
            continue
        processes[int(entry.name)] = (name, rest.split())
    tree, grew = {root}, True
    while grew:
        more = {pid for pid, (_, fields) in processes.items() if int(fields[1]) in tree} - tree
        tree |= more
        grew = bool(more)
    return {pid: processes[pid] for pid in tree if pid in processes}


def process_tree_cpu_seconds(root):
    """User and system CPU time so far of root and every process under it."""
    ticks = os.sysconf("SC_CLK_TCK")
    return sum((int(fields[11]) + int(fields[12])) / ticks
               for _, fields in process_tree(root).values())


class App:
    """One run of the real executable."""

    def __init__(self, desktop, argv, env):
        self.desktop = desktop
        self.log_path = desktop.root / f"app-{len(desktop._processes)}.log"
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(argv, env=env, stdout=self._log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)

    def output(self):
        return self.log_path.read_text(errors="replace")

    def running(self):
        return self.process.poll() is None

    def quit(self, timeout=DEFAULT_TIMEOUT):
        """Asks the program to quit, as the session does at logout; returns the status."""
        if self.running():
            self.process.send_signal(signal.SIGTERM)
        return self.wait_exit(timeout)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        return self.process.wait(timeout)

    def seen_by_program(self, path):
        """path as the program sees it, from inside its own mount namespace."""
        return Path(f"/proc/{self.process.pid}/root") / Path(path).relative_to("/")

    def make_room(self, folder, size):
        """Resizes the file system of launch's downloads_room, as the program sees it."""
        subprocess.run(["nsenter", "-t", str(self.process.pid), "-m", "mount", "-o",
                        f"remount,size={size}", str(folder)], check=True)

    def cpu_seconds(self):
        """CPU time used so far by the program and every process it started that still runs
        (the web engine's processes among them)."""
        return process_tree_cpu_seconds(self.process.pid)

    def web_processes(self):
        """Pids of the web engine's page processes started by the program."""
        return [pid for pid, (name, _) in process_tree(self.process.pid).items()
                if name.startswith("WebKitWebProces")]

    def click(self, x, y, button=1):
        """A real pointer click at screen position (x, y) (button 3: right)."""
        subprocess.run(["xdotool", *pointer_to(self.desktop.env(), x, y), "click", str(button)],
                       check=True, env=self.desktop.env())

    def focus(self):
        """Gives the program's window the keyboard focus, as a click on it does."""
        window = self.window_id()
        focus = "windowactivate" if self.desktop.window_manager else "windowfocus"
        subprocess.run(["xdotool", focus, "--sync", window], check=True, env=self.desktop.env())

    def move(self, x, y):
        """Moves the pointer to screen position (x, y)."""
        moving = pointer_to(self.desktop.env(), x, y)
        if moving:
            subprocess.run(["xdotool", *moving], check=True, env=self.desktop.env())

    def press(self, *keys, focus=True):
        """Types keys (xdotool names such as ctrl+1) into the program's window, as a person
        at the keyboard does: the window is given the focus first, unless focus is False
        (keys for a menu that holds the keyboard)."""
        if focus:
            self.focus()
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True,
                           env=self.desktop.env())

    def visible_window(self, title):
        """A visible window of the display whose title is exactly title, or None."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                 "^" + re.escape(title) + "$"],
                                capture_output=True, text=True, env=self.desktop.env())
        return result.stdout.split()[0] if result.stdout.split() else None

    def visible_windows(self):
        """The program's windows on the screen, popup menus included."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                 str(self.process.pid)],
                                capture_output=True, text=True, env=self.desktop.env())
        return set(result.stdout.split())

    def find_window(self, title, timeout=DEFAULT_TIMEOUT):
        """A visible window of the display whose title is exactly title, waited for."""
        try:
            return wait_until(lambda: self.visible_window(title), timeout,
                              f"a visible window titled {title!r}")
        except TimeoutError as error:
            windows = subprocess.run(["xdotool", "search", "--name", "."], capture_output=True,
                                     text=True, env=self.desktop.env()).stdout.split()
            names = [subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                                    text=True, env=self.desktop.env()).stdout.strip()
                     for w in windows]
            raise TimeoutError(f"{error}; program {'running' if self.running() else 'ended'}, "
                               f"windows {names}, output:\n{self.output()[-3000:]}") from None

    def answer(self, title, key):
        """Presses key in the dialog titled title."""
        window = self.find_window(title)
        focus = "windowactivate" if self.desktop.window_manager else "windowfocus"
        subprocess.run(["xdotool", focus, "--sync", window], check=True, env=self.desktop.env())
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True,
                       env=self.desktop.env())

    def click_in_window(self, x, y):
        """A real pointer click at (x, y) inside the program's window."""
        subprocess.run(["xdotool", "mousemove", "--window", self.window_id(), "--sync", str(x),
                        str(y), "click", "1"], check=True, env=self.desktop.env())

    def page_point(self, fx, fy):
        """The screen position at fractions (fx, fy) of the page, which fills the window
        below its menu bar."""
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window_id()],
                                  capture_output=True, text=True, check=True,
                                  env=self.desktop.env()).stdout
        values = dict(line.split("=") for line in geometry.split())
        x, y, width, height = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        menu_bar = 30
        return x + int(width * fx), y + menu_bar + int((height - menu_bar) * fy)

    def type(self, text):
        """Types text into the program's focused window, key by key, as a person does."""
        self.press()
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True,
                       env=self.desktop.env())

    def is_mapped(self, window):
        """Whether the X window is on the screen (it may be covered); a window the server
        does not know (any more) is not."""
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True,
                              env=self.desktop.env()).stdout
        return "Map State: IsViewable" in info

    def geometry(self, window):
        """The X window's place on the screen and size: (x, y, width, height) of its inside,
        without the window manager's frame."""
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True,
                              check=True, env=self.desktop.env()).stdout
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                field("Height"))

    def window_states(self, window):
        """The window's _NET_WM_STATE atoms, as the window manager keeps them."""
        line = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True,
                              text=True, check=True, env=self.desktop.env()).stdout
        return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", line))

    def bus(self):
        from gi.repository import Gio
        return Gio.DBusConnection.new_for_address_sync(
            self.desktop.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def menu_bar(self):
        """The menu bar as the program exports it on the session bus: a list of
        (title, entries), each entry {"label", "action", "accel"} or "---" between sections."""
        from gi.repository import GLib
        reply = self.bus().call_sync(
            APP_ID, APP_PATH + "/menus/menubar", "org.gtk.Menus", "Start",
            GLib.Variant("(au)", (list(range(64)),)), None, 0, 5000, None).unpack()[0]
        menus = {(group, menu): items for group, menu, items in reply}

        def entries(key):
            out = []
            for item in menus[key]:
                if ":section" in item:
                    if out:
                        out.append("---")
                    out += entries(item[":section"])
                else:
                    out.append({name: item.get(name) for name in ("label", "action", "accel")})
            return out

        return [(item["label"], entries(item[":submenu"])) for item in menus[(0, 0)]]

    def activate(self, label):
        """Activates the menu entry with this label, as the desktop's menu would: through
        the application's exported action."""
        action = next(entry["action"] for _, entries in self.menu_bar() for entry in entries
                      if entry != "---" and entry["label"] == label)
        from gi.repository import GLib
        self.bus().call_sync(APP_ID, APP_PATH, "org.gtk.Actions", "Activate",
                             GLib.Variant("(sava{sv})", (action.split(".", 1)[1], [], {})),
                             None, 0, 5000, None)

    def menu_items(self):
        """Labels of the menu items the program shows, as a screen reader reads them
        (needs Desktop.start_accessibility_bus and a launch with NO_AT_BRIDGE=None)."""
        result = subprocess.run(["/usr/bin/python3", str(E2E_DIR / "menu_items.py"),
                                 "tarvo-studios"], capture_output=True, text=True, check=True,
                                env=self.desktop.env(), timeout=30)
        return json.loads(result.stdout)

    def window_id(self, timeout=DEFAULT_TIMEOUT):
        return self.find_window("Tarvo Studios", timeout)


class DragSource:
    """A window of another program that offers files to drag, as a file manager does
    (tests/e2e/drag_source.py, GTK 3), placed at screen position (x, y)."""

    def __init__(self, desktop, uris, x, y):
        self.desktop = desktop
        self.events = JsonLines(desktop.root / f"drag-source-{len(desktop._processes)}.jsonl")
        process = subprocess.Popen(
            ["/usr/bin/python3", str(E2E_DIR / "drag_source.py"), str(self.events.path), str(x),
             str(y), *uris], env=desktop.env(), stdin=subprocess.DEVNULL)
        desktop._processes.append(process)
        place = wait_until(
            lambda: next((e for e in self.events.entries() if e["kind"] == "ready"), None) or
            process.poll() is not None, what="the drag source")
        assert place is not True, "the drag source ended before it showed its window"
        self.centre = (place["x"] + place["width"] // 2, place["y"] + place["height"] // 2)

    def _count(self, kind):
        return len([e for e in self.events.entries() if e["kind"] == kind])

    def _pointer(self, *args):
        subprocess.run(["xdotool", *map(str, args)], check=True, env=self.desktop.env())

    def _of_drag(self, drag, kind):
        return [e for e in self.events.entries() if e["kind"] == kind and e["drag"] == drag]

    def _would_drop(self, drag):
        """Whether a release now would drop, by the last answer the drag has had from a
        window under it (with no answer, or a no, GTK cancels)."""
        answers = [e["taken"] for e in self._of_drag(drag, "action")]
        return answers[-1] if answers else False

    def drag_to(self, x, y, arrived=lambda: True, via=None, dropping=True):
        """Presses on the window, drags with the button held to screen position (x, y) and
        lets go there once arrived() holds (the page has seen the drag come) and, with
        dropping, once the last answer the drag has had is that the window would take a
        drop: the page can tell what it saw before that answer reaches the drag, and a
        release before it cancels. With via (x, y, arrived), the drag first goes there and
        waits for arrived() the same way. Returns whether the receiving side took the drop."""
        begun = self._count("begin")
        cx, cy = self.centre
        self._pointer("mousemove", "--sync", cx, cy, "mousedown", "1")
        try:
            # GTK starts a drag once the held pointer has moved a few pixels. A press that
            # starts nothing (as one that met the last drag's grab) is made again.
            sway = iter(range(1, 10 ** 6))

            def started():
                moves = next(sway)
                if moves % 20 == 0:
                    self._pointer("mouseup", "1", "mousemove", "--sync", cx, cy, "mousedown", "1")
                self._pointer("mousemove", "--sync", cx + (12 if moves % 2 else -12), cy)
                return self._count("begin") > begun
            wait_until(started, what="the drag to start")
            drag = [e for e in self.events.entries() if e["kind"] == "begin"][-1]["drag"]
            for x, y, arrived in [*([via] if via else []), (x, y, arrived)]:
                steps = 8
                for n in range(1, steps + 1):
                    self._pointer("mousemove", "--sync", cx + (x - cx) * n // steps,
                                  cy + (y - cy) * n // steps)
                cx, cy = x, y

                # Small moves keep the drag going over the page until it has noticed. Each
                # one goes somewhere else: `--sync` waits for the pointer to move, 15 s when
                # it is already there.
                nudges = iter(range(1, 10 ** 6))

                def noticed():
                    self._pointer("mousemove", "--sync", x + next(nudges) % 2, y)
                    return arrived()
                wait_until(noticed, what="the page to see the drag")
            if dropping:
                wait_until(lambda: self._would_drop(drag), what="the window to answer the drag")
        finally:
            # Lets go there; after a failure, so that the button is not left held.
            self._pointer("mouseup", "1")
        end = wait_until(lambda: self._of_drag(drag, "end"), what="the drag to end")
        return end[0]["taken"]


def colour_mask(png, colour, fuzz):
    """convert arguments that turn png white where it is colour (within fuzz), else black."""
    return ["convert", str(png), "-fuzz", fuzz, "-fill", "black", "+opaque", colour,
            "-fill", "white", "-opaque", colour]


def count_colour(png, colour, fuzz="3%"):
    """How many pixels of the image are the given colour (within fuzz)."""
    result = subprocess.run(
        colour_mask(png, colour, fuzz) + ["-format", "%[fx:round(mean*w*h)]", "info:"],
        capture_output=True, text=True, check=True)
    return int(float(result.stdout.strip()))


def colour_bounds(png, colour, fuzz="3%", region=None):
    """The smallest box (x, y, width, height) holding every pixel of colour (within fuzz)
    in the region (x, y, width, height) of the image, or in all of it; None when there is
    none. The box is in the image's coordinates."""
    x0, y0 = (region[0], region[1]) if region else (0, 0)
    if region:
        cropped = Path(str(png) + ".region.png")
        x, y, width, height = map(round, region)
        subprocess.run(["convert", str(png), "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                        str(cropped)], check=True)
        png = cropped
    if count_colour(png, colour, fuzz) == 0:
        return None
    result = subprocess.run(colour_mask(png, colour, fuzz) + ["-format", "%@", "info:"],
                            capture_output=True, text=True, check=True)
    width, height, x, y = map(int, re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)",
                                                result.stdout.strip()).groups())
    return x0 + x, y0 + y, width, height


def widest_patch(png, colour, min_width, fuzz="3%"):
    """The centre (x, y) of the rows of the image holding at least min_width pixels of
    colour: where a solid block of that colour, such as a button, sits. None if none."""
    result = subprocess.run(
        colour_mask(png, colour, fuzz) +
        ["-format", "%w %h\n", "-write", "info:-", "-depth", "8", "gray:-"],
        capture_output=True, check=True)
    header, pixels = result.stdout.split(b"\n", 1)
    width, height = map(int, header.split())
    rows, xs = [], []
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        if row.count(255) >= min_width:
            rows.append(y)
            xs += [row.index(255), row.rindex(255)]
    if not rows:
        return None
    return (min(xs) + max(xs)) // 2, (rows[0] + rows[-1]) // 2


# ------------------------------------------------------------------ private network

def make_test_ca(directory, hosts):
    """A test CA and a server certificate for hosts, signed by it. Returns
    (ca_cert, server_cert, server_key) paths."""
    directory = Path(directory)
    ca_key, ca_cert = directory / "ca.key", directory / "ca.pem"
    key, csr, cert = directory / "server.key", directory / "server.csr", directory / "server.pem"
    ext = directory / "san.ext"
    ext.write_text("subjectAltName=" + ",".join(f"DNS:{h}" for h in hosts) + "\n"
                   "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run = lambda *cmd: subprocess.run(cmd, check=True, capture_output=True)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(ca_key),
        "-out", str(ca_cert), "-days", "2", "-subj", "/CN=Tarvo test CA")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(csr),
        "-subj", f"/CN={hosts[0]}")
    run("openssl", "x509", "-req", "-in", str(csr), "-CA", str(ca_cert), "-CAkey", str(ca_key),
        "-CAcreateserial", "-out", str(cert), "-days", "2", "-extfile", str(ext))
    return ca_cert, cert, key


def enter_private_network(workdir, hosts, ca_cert):
    """Inside a fresh mount and network namespace (see run_in_private_network): brings up
    loopback with a documentation address, maps hosts to 127.0.0.1 and trusts ca_cert."""
    workdir = Path(workdir)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["ip", "addr", "add", "192.0.2.1/32", "dev", "lo"], check=True)
    hosts_file = workdir / "hosts"
    hosts_file.write_text("127.0.0.1 localhost\n::1 localhost\n" +
                          "".join(f"127.0.0.1 {h}\n" for h in hosts))
    subprocess.run(["mount", "--bind", str(hosts_file), "/etc/hosts"], check=True)
    bundle = workdir / "ca-certificates.crt"
    system_bundle = Path("/etc/ssl/certs/ca-certificates.crt")
    bundle.write_bytes((system_bundle.read_bytes() if system_bundle.exists() else b"") +
                       Path(ca_cert).read_bytes())
    if not system_bundle.exists():
        system_bundle.parent.mkdir(parents=True, exist_ok=True)
        system_bundle.touch()
    subprocess.run(["mount", "--bind", str(bundle), str(system_bundle)], check=True)


# A test run as root from the suite starts its twin in a private network namespace.
needs_root = pytest.mark.skipif(
    os.geteuid() != 0, reason="needs root for a private mount and network namespace (unshare)")
inside_private_network = pytest.mark.skipif(
    os.environ.get("TARVO_IN_PRIVATE_NETWORK") != "1",
    reason="runs only inside the private network namespace")


def assert_passes_in_private_network(test_id):
    """Runs one pytest test inside `unshare --mount --net`, where it may call
    enter_private_network, and fails unless it passed."""
    env = dict(os.environ, TARVO_IN_PRIVATE_NETWORK="1")
    result = subprocess.run(
        ["unshare", "--mount", "--net", "--", "/usr/bin/python3", "-m", "pytest", "-q", "-x",
         "-p", "no:cacheprovider", f"{E2E_DIR}/{test_id}"],
        env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "1 passed" in result.stdout, result.stdout


@contextlib.contextmanager
def studio_on_production_names(name, hosts, trusted=True, untrusted_hosts=(), **desktop_options):
    """Inside the private network: the studio stub serving HTTPS on port 443 under hosts,
    trusted through a test CA (with trusted False, its certificate comes from another CA
    that nothing trusts; so does the one of each of untrusted_hosts), and a desktop
    session (made with desktop_options). Yields (desktop, studio)."""
    work = tempfile.mkdtemp(prefix="tarvo-netns-")
    ca, cert, key = make_test_ca(work, hosts)
    stranger = Path(work) / "stranger"
    stranger.mkdir()
    _, stranger_cert, stranger_key = make_test_ca(stranger, hosts)
    if not trusted:
        cert, key = stranger_cert, stranger_key
    enter_private_network(work, hosts, ca)
    studio = StudioStub(port=443, tls=(cert, key, {host: (stranger_cert, stranger_key)
                                                   for host in untrusted_hosts}))
    desktop = Desktop(name, **desktop_options)
    try:
        yield desktop, studio
    finally:
        desktop.close()
        studio.close()
