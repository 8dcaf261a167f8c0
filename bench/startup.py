#!/usr/bin/python3
"""Start-up time and memory of tarvo-studios beside the least WebKitGTK program.

For each run: the time from launch to the studio page's first request (GET /?app=desktop)
and to its report, and the proportional set size (PSS) of the program and all its child
processes once the page has reported. Medians with min-max over the runs. A measurement,
never a pass/fail.

  bench/startup.py [runs]     (after scripts/bench has built build-bench/)
"""
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import harness  # noqa: E402

BUILD = Path(__file__).resolve().parents[1] / "build-bench"


def pss_kib(pid):
    """PSS of pid and its descendants, in KiB."""
    total = 0
    pending = [pid]
    while pending:
        current = pending.pop()
        try:
            for line in Path(f"/proc/{current}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
            for task in Path(f"/proc/{current}/task").iterdir():
                children = (task / "children").read_text().split()
                pending.extend(int(c) for c in children)
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            continue
    return total


def measure(desktop, executable, runs):
    first_request, page_loaded, memory = [], [], []
    for _ in range(runs):
        studio = harness.StudioStub()
        start = time.monotonic()
        app = harness.App(desktop, [str(executable)], desktop.env(TARVO_APP_URL=studio.origin))
        try:
            hit = studio.wait_for_request("/?app=desktop")[0]
            first_request.append((hit["time"] - start) * 1000)
            studio.wait_for_report("loaded")
            page_loaded.append((time.monotonic() - start) * 1000)
            time.sleep(1.0)  # let the page settle before reading memory
            memory.append(pss_kib(app.process.pid) / 1024)
        finally:
            app.quit()
            studio.close()
    return first_request, page_loaded, memory


def summary(values, unit):
    return f"{statistics.median(values):.0f} {unit} ({min(values):.0f}-{max(values):.0f})"


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    desktop = harness.Desktop("bench")
    try:
        for name, executable in (("least WebKitGTK program", BUILD / "bench" / "least_webview"),
                                 ("tarvo-studios", BUILD / "tarvo-studios")):
            first, loaded, memory = measure(desktop, executable, runs)
            print(f"{name:24}  first request {summary(first, 'ms')}, "
                  f"page loaded {summary(loaded, 'ms')}, PSS {summary(memory, 'MiB')}")
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
