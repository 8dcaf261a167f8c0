#!/usr/bin/python3
"""How fast a large download reaches the disk, side by side: curl, the program carrying
the bytes itself, and the program leaving them to the web engine (TARVO_DOWNLOADS_BY_ENGINE),
all from the same loopback server to the same folder. A download is done when the whole
file stands under its own name (the program puts it there only once it is on the disk
itself), not when the file manager is asked to show it: that waits for the downloads
started together with it. For the program it also samples,
while the file arrives, the UI process's memory (RSS and PSS growth over what it used
before), its CPU time per GiB (all its threads; most of it is the kernel's copying, as
curl's is, so curl's is shown beside it) and how long its main loop takes to answer (a GTK
action list asked for over the session bus every 20 ms, on one connection held open so
that the asking does not load the machine: the reply is made on the main loop). A
measurement, never a pass/fail.

  bench/download_rate.py [GiB] [runs]      (after cmake --build build; default 1 GiB, 1 run)
"""
import os
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

PROJECT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(PROJECT / "tests" / "e2e"))
import harness  # noqa: E402
from gi.repository import Gio  # noqa: E402
from test_downloads import queue_downloads, revealed  # noqa: E402


class BigFile:
    """A file on disk sent with sendfile, as a file server does: the server is not what
    is measured."""

    def __init__(self, path, size):
        self.path, self.size = path, size
        block = os.urandom(1024 * 1024)
        with open(path, "wb") as out:
            for _ in range(size // len(block)):
                out.write(block)

    def serve(self, handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Length", str(self.size))
        handler.send_header("Content-Disposition", "attachment; filename=master.wav")
        handler.send_header("ETag", '"bench"')
        handler.send_header("Accept-Ranges", "bytes")
        handler.end_headers()
        handler.wfile.flush()
        with open(self.path, "rb") as source:
            offset = 0
            try:
                while offset < self.size:
                    sent = os.sendfile(handler.connection.fileno(), source.fileno(), offset,
                                       self.size - offset)
                    if sent == 0:
                        break
                    offset += sent
            except (BrokenPipeError, ConnectionResetError):
                handler.close_connection = True


def memory_kib(pid):
    """RSS and PSS of pid in KiB."""
    fields = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
        name, value = line.split(":", 1)
        fields[name] = int(value.split()[0])
    return fields["Rss"], fields["Pss"]


def size_of(path):
    try:
        return path.stat().st_size
    except FileNotFoundError:
        return None


def ui_cpu_seconds(pid):
    """User and system CPU time of the UI process alone (all its threads)."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def session_bus(desktop):
    return Gio.DBusConnection.new_for_address_sync(
        desktop.env()["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def ask_main_loop(bus):
    """Seconds the program's main loop took to answer one call over the session bus."""
    start = time.monotonic()
    bus.call_sync(harness.APP_ID, harness.APP_PATH, "org.gtk.Actions", "List", None, None,
                  Gio.DBusCallFlags.NONE, 30000, None)
    return time.monotonic() - start


def run_curl(studio, folder):
    """Seconds curl took, and its CPU seconds."""
    target = folder / "curl.wav"
    before = os.times()
    start = time.monotonic()
    subprocess.run(["curl", "-s", "-o", str(target), studio.origin + "/files/master.wav"],
                   check=True)
    seconds = time.monotonic() - start
    after = os.times()
    target.unlink()
    return seconds, (after.children_user - before.children_user +
                     after.children_system - before.children_system)


def run_program(studio, size, by_engine):
    desktop = harness.Desktop("download-rate")
    asked_before = studio.paths().count("/files/master.wav")
    # Each run's page says it is ready anew; the reports of earlier runs stay listed.
    ready_before = sum(1 for report in studio.reports if report.get("kind") == "ready")
    try:
        # The page asks for the file when the user clicks it: memory is measured before.
        queue_downloads(studio, "/files/master.wav")
        env = {"TARVO_DOWNLOADS_BY_ENGINE": "1"} if by_engine else {}
        app = desktop.launch(target=studio.origin, **env)
        studio.wait_for_report("ready", count=ready_before + 1)
        app.focus()
        time.sleep(1)  # memory settles after the page loads
        rss0, pss0 = memory_kib(app.process.pid)
        bus = session_bus(desktop)
        base_latency = statistics.median(ask_main_loop(bus) for _ in range(5))
        peak = [0, 0]
        latencies = []
        done = threading.Event()

        def sample():
            while not done.is_set():
                rss, pss = memory_kib(app.process.pid)
                peak[0], peak[1] = max(peak[0], rss - rss0), max(peak[1], pss - pss0)
                latencies.append(ask_main_loop(bus))
                time.sleep(0.02)

        app.click(*app.page_point(0.5, 0.5))
        studio.wait_for_request("/files/master.wav", count=asked_before + 1)
        start = time.monotonic()
        cpu0 = ui_cpu_seconds(app.process.pid)
        sampler = threading.Thread(target=sample)
        sampler.start()
        # Done when the whole file stands under its name: the program moves it there only
        # once it is on the disk itself (the empty file reserving the name is there before).
        saved = desktop.downloads / "master.wav"
        harness.wait_until(lambda: size_of(saved) == size, timeout=600, interval=0.005,
                           what="the whole file under its name")
        seconds = time.monotonic() - start
        cpu = ui_cpu_seconds(app.process.pid) - cpu0
        done.set()
        sampler.join()
        harness.wait_until(lambda: revealed(desktop), what="the reveal")
        bus.close_sync(None)
        app.quit()
        return seconds, peak, base_latency, latencies, cpu
    finally:
        desktop.close()


def main():
    gib = float(sys.argv[1]) if len(sys.argv) > 1 else 1.0
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    size = int(gib * 1024) * 1024 * 1024
    folder = Path(os.environ.get("TMPDIR", "/tmp")) / f"tarvo-download-rate-{os.getpid()}"
    folder.mkdir()
    studio = harness.StudioStub()
    try:
        studio.files["/files/master.wav"] = BigFile(folder / "source.bin", size)
        print(f"{gib:g} GiB over loopback, {runs} run(s) each; medians")
        curls = [run_curl(studio, folder) for _ in range(runs)]
        curl = statistics.median(c[0] for c in curls)
        curl_cpu = statistics.median(c[1] for c in curls)
        print(f"curl                     {curl:6.2f} s  ({size / curl / 2**20:7.0f} MiB/s)  "
              f"CPU {curl_cpu / gib:.2f} s per GiB")
        for label, by_engine in (("program (own transfer)", False), ("program (engine path)", True)):
            results = [run_program(studio, size, by_engine) for _ in range(runs)]
            seconds = statistics.median(r[0] for r in results)
            rss = max(r[1][0] for r in results) / 1024
            pss = max(r[1][1] for r in results) / 1024
            latencies = sorted(l for r in results for l in r[3])
            base = statistics.median(r[2] for r in results)
            p95 = latencies[int(len(latencies) * 0.95)] if latencies else 0
            print(f"{label:24} {seconds:6.2f} s  ({size / seconds / 2**20:7.0f} MiB/s)  "
                  f"{seconds / curl:4.2f}x curl;  UI process CPU "
                  f"{statistics.median(r[4] for r in results) / gib:.2f} s per GiB;  "
                  f"its growth RSS {rss:5.1f} MiB, "
                  f"PSS {pss:5.1f} MiB;  main loop answers in {base * 1000:.0f} ms idle, "
                  f"{statistics.median(latencies) * 1000:.0f} ms median, {p95 * 1000:.0f} ms p95, "
                  f"{latencies[-1] * 1000:.0f} ms worst while downloading")
    finally:
        studio.close()
        for path in folder.iterdir():
            path.unlink()
        folder.rmdir()


if __name__ == "__main__":
    main()
