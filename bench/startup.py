#!/usr/bin/python3
"""Tarvo Studios side by side with the least WebKitGTK programs (bench/least_webview.cpp)
and, when installed, a Chromium --app window: start-up, first paint, memory, and with
--quiet and --soak the idle and no-growth figures. Medians with min-max over the runs, and
the ratio to the floor. A measurement, never a pass/fail.

  bench/startup.py [runs] [--quiet | --only-quiet] [--soak] [--against=OTHER-TARVO]
                   [--plain-page]
      (after scripts/bench has built build-bench/; TARVO_BENCH_BUILD names another build)

The least programs:
- "least WebKitGTK": a bare window loading the studio's page directly;
- "least via splash": the same, loading the splash page from the file system, told the
  studio's origin;
- "floor": the work tarvo-studios must do and nothing more: a GtkApplicationWindow of the
  program's size loads the project's own dist/index.html and logo through a URI scheme
  handler of its own, with the target, the mode and the marker class set by a
  document-start script. The ratios are to the floor.
--against adds another tarvo-studios executable (an earlier build, say), interleaved with
the others, so that before and after meet the same load.

- first request: launch to the studio page's GET /?app=desktop (Tarvo goes through its
  splash page and probe; the least program and Chromium request the page directly, and
  "least via splash" is the least program loading the same splash page from the file
  system, told the studio's origin: the bare engine doing the same start, so that the
  shell's own cost shows apart from the splash page's);
- first paint: launch to the first draw of the web view after the local splash page
  committed (TARVO_TRACE; the floor serves the same page the same way);
- PSS: proportional set size of the program and every process under it, 3 s after the
  studio page reported;
- quiet: CPU of the whole process tree over a minute offline, with the splash page
  retrying every 5 s; wake-ups (voluntary context switches) of the UI process with the
  studio page loaded and idle, 5-35 s and 35-65 s after it reported;
- soak (root: runs in a private network namespace, where the studio's own names serve the
  page that may call the shell): the UI process's RSS before and after 1,000 page-API
  calls and 200 menu navigations, one line per run.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PROJECT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(PROJECT / "tests" / "e2e"))
import harness  # noqa: E402

BUILD = Path(os.environ.get("TARVO_BENCH_BUILD", PROJECT / "build-bench"))
TARVO = BUILD / "tarvo-studios"
LEAST = BUILD / "bench" / "least_webview"
OFFLINE = "http://127.0.0.1:9"  # nothing listens: the splash page shows its notice
FLOOR = "floor"
FLOOR_ENV = {"TARVO_BENCH_DIST": str(PROJECT / "dist")}


def against():
    """The other tarvo-studios given with --against=PATH, if any."""
    for arg in sys.argv[1:]:
        if arg.startswith("--against="):
            return arg.split("=", 1)[1]
    return None


def tarvos():
    """(name, executable) of each tarvo-studios measured."""
    found = [("tarvo-studios", str(TARVO))]
    if against():
        found.append(("tarvo (against)", against()))
    return found


def splash_copy(folder, target=OFFLINE):
    """The splash page for the least program, from the file system: the same page, told
    the target that tarvo-studios gives it (offline unless said), with its logo beside it."""
    page = (PROJECT / "dist" / "index.html").read_text()
    page = page.replace('src="/tarvo-logo.svg"', 'src="tarvo-logo.svg"')
    page = page.replace("<head>", f'<head>\n<script>window.__TARVO_TARGET__ = "{target}";</script>', 1)
    (Path(folder) / "index.html").write_text(page)
    shutil.copy(PROJECT / "dist" / "tarvo-logo.svg", folder)
    return (Path(folder) / "index.html").as_uri()


# The studio's pages style themselves (a dark page of their own). The harness's stub page
# has no style at all, as a server's plain error page: the window's plain-page check then
# asks the shell for a white canvas, and that one message makes the engine build a
# JavaScript context in the UI process (~3.7 MiB). Start-up is measured on a page like the
# studio's; bench/startup.py --plain-page measures the stub page as it is.
STYLED_STUDIO_PAGE = harness.STUDIO_PAGE.replace(
    "<title>Studio</title>",
    "<title>Studio</title><style>html, body { background: #0b0b0b; color: #edeae2; }</style>")
assert STYLED_STUDIO_PAGE != harness.STUDIO_PAGE, "the harness's studio page changed"


def studio_stub():
    studio = harness.StudioStub()
    if "--plain-page" not in sys.argv:
        studio.pages["/"] = STYLED_STUDIO_PAGE % {"scenario": ""}
    return studio


# ------------------------------------------------------------------ processes

def pss_mib(pid):
    total = 0
    for current in harness.process_tree(pid):
        try:
            for line in Path(f"/proc/{current}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            continue
    return total / 1024


def rss_mib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def context_switches(pid):
    """Voluntary context switches so far of each thread of pid, by thread id: each is a
    thread going to sleep, so each wake-up is one (preemptions by other load are not)."""
    counts = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            counts[task.name] = sum(
                int(line.split()[1]) for line in (task / "status").read_text().splitlines()
                if line.startswith("voluntary_ctxt_switches"))
        except (FileNotFoundError, ProcessLookupError):
            continue
    return counts


def wakeups_between(before, after):
    return sum(count - before.get(tid, 0) for tid, count in after.items())


class Program:
    """One launch of a program in the desktop session, in its own process group."""

    def __init__(self, desktop, argv, **env):
        self.log = tempfile.TemporaryFile()
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, env=desktop.env(**env), stdout=self.log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        start_new_session=True)

    def milestone(self, name, timeout=20):
        """ms from launch to the TARVO_TRACE line of this milestone."""
        def seen():
            self.log.seek(0)
            for line in self.log.read().decode(errors="replace").splitlines():
                parts = line.split(" ", 2)
                if len(parts) == 3 and parts[0] == "tarvo-trace" and parts[2] == name:
                    return (float(parts[1]) - self.started) * 1000
            return None
        return harness.wait_until(seen, timeout, f"the milestone {name!r}")

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.log.close()


def chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def contenders():
    """(name, launch maker) of every program measured; the least program first. A launch
    maker takes the studio's origin and a scratch folder and gives argv and environment."""
    def least(origin, folder):
        return [str(LEAST)], {}

    def least_through_splash(origin, folder):
        # The same splash page, probe and redirect on the bare engine: what the splash
        # itself costs, apart from the shell.
        return [str(LEAST)], {"TARVO_BENCH_PAGE": splash_copy(folder, origin)}

    def floor(origin, folder):
        return [str(LEAST)], FLOOR_ENV

    def tarvo_at(executable):
        return lambda origin, folder: ([executable], {})

    def chromium_app(origin, folder):
        # One profile over the runs, as the others keep their data folders.
        profile = Path(folder) / "chromium-profile"
        return [chromium(), f"--app={origin}/?app=desktop", f"--user-data-dir={profile}",
                "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                "--no-sandbox"], {}  # as root Chromium runs only without its sandbox

    found = [(FLOOR, floor), ("least WebKitGTK", least),
             ("least via splash", least_through_splash)]
    found += [(name, tarvo_at(executable)) for name, executable in tarvos()]
    if chromium():
        found.append(("chromium --app", chromium_app))
    return found


# ------------------------------------------------------------------ figures

def summary(values, unit, baseline=None, digits=0):
    text = (f"{statistics.median(values):7.{digits}f} {unit} "
            f"({min(values):.{digits}f}-{max(values):.{digits}f})")
    if baseline and statistics.median(baseline):
        text += f"  {statistics.median(values) / statistics.median(baseline):.2f}x"
    return text


def start_up(desktop, runs):
    page = "unstyled" if "--plain-page" in sys.argv else "styled"
    print(f"== start-up and memory, {runs} runs each, interleaved (the studio on loopback, "
          f"its page {page})")
    names = [name for name, _ in contenders()]
    first, loaded, memory = ({name: [] for name in names} for _ in range(3))
    scratch = tempfile.mkdtemp(prefix="bench-start-up-")
    try:
        for _ in range(runs):
            for name, launch in contenders():
                studio = studio_stub()
                argv, env = launch(studio.origin, scratch)
                program = Program(desktop, argv, TARVO_APP_URL=studio.origin, **env)
                try:
                    hit = studio.wait_for_request("/?app=desktop")[0]
                    first[name].append((hit["time"] - program.started) * 1000)
                    studio.wait_for_report("loaded")
                    loaded[name].append((time.monotonic() - program.started) * 1000)
                    time.sleep(3.0)  # let the page settle before reading memory
                    memory[name].append(pss_mib(program.process.pid))
                finally:
                    program.stop()
                    studio.close()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for name in names:
        print(f"  {name:16} first request {summary(first[name], 'ms', first[FLOOR])}"
              f"   page loaded {summary(loaded[name], 'ms', loaded[FLOOR])}"
              f"   PSS {summary(memory[name], 'MiB', memory[FLOOR], 1)}", flush=True)


def first_paint(desktop, runs, splash):
    print(f"== first paint of the local splash page, {runs} runs each")
    launches = [(FLOOR, [str(LEAST)], FLOOR_ENV, "page painted"),
                ("least via splash", [str(LEAST)], {"TARVO_BENCH_PAGE": splash}, "page painted")]
    launches += [(name, [executable], {}, "splash painted") for name, executable in tarvos()]
    painted = {name: [] for name, *_ in launches}
    for _ in range(runs):
        for name, argv, env, milestone in launches:
            program = Program(desktop, argv, TARVO_TRACE="1", TARVO_APP_URL=OFFLINE, **env)
            try:
                painted[name].append(program.milestone(milestone))
            finally:
                program.stop()
    for name, values in painted.items():
        print(f"  {name:16} first paint {summary(values, 'ms', painted[FLOOR])}", flush=True)


def quiet(desktop, runs, splash):
    print(f"== quiet, {runs} runs each")
    launches = [(FLOOR, [str(LEAST)], FLOOR_ENV)]
    launches += [(name, [executable], {}) for name, executable in tarvos()]
    offline = {name: [] for name, *_ in launches}
    # Wake-ups in two windows after the studio page reported: 5-35 s, and 35-65 s, when
    # what a page's start set going in the UI process (timers, the shell's first calls)
    # has had time to end.
    early = {name: [] for name in offline}
    settled = {name: [] for name in offline}
    for _ in range(runs):
        for name, argv, env in launches:
            program = Program(desktop, argv, TARVO_APP_URL=OFFLINE, **env)
            try:
                time.sleep(5)
                cpu = lambda: harness.process_tree_cpu_seconds(program.process.pid)
                before, started = cpu(), time.monotonic()
                time.sleep(60)
                used = (cpu() - before) / (time.monotonic() - started)
                offline[name].append(used * 100)
            finally:
                program.stop()
        for name, argv, env in launches:
            studio = studio_stub()
            program = Program(desktop, argv, TARVO_APP_URL=studio.origin, **env)
            try:
                studio.wait_for_report("loaded")
                time.sleep(5)
                counts = [context_switches(program.process.pid)]
                for _ in range(2):
                    time.sleep(30)
                    counts.append(context_switches(program.process.pid))
                early[name].append(wakeups_between(counts[0], counts[1]) / 30)
                settled[name].append(wakeups_between(counts[1], counts[2]) / 30)
            finally:
                program.stop()
                studio.close()
    least = FLOOR
    for name in offline:
        print(f"  {name:16} offline, splash retrying: "
              f"{statistics.median(offline[name]):.2f} % of one core "
              f"({min(offline[name]):.2f}-{max(offline[name]):.2f}; process tree, 60 s)")
        print(f"  {name:16} studio idle, UI process: 5-35 s "
              f"{summary(early[name], 'wake-ups/s', early[least], 2)}, 35-65 s "
              f"{summary(settled[name], 'wake-ups/s', settled[least], 2)}")


# The page calls the shell 1,000 times (500 notifications and 500 badge counts), one after
# another, then reports.
MANY_PAGE_CALLS = """
  var shell = window.__TARVO_SHELL__;
  var answered = 0;
  var settled = function () { answered++; };
  var refused = function () {};
  var chain = Promise.resolve();
  for (var i = 0; i < 500; i++) {
    (function (n) {
      chain = chain
        .then(function () { return shell.invoke('notification.notify', {options: {title: 'Mezcla ' + n}}); })
        .then(settled, refused)
        .then(function () { return shell.invoke('window.set_badge_count', {count: n}); })
        .then(settled, refused);
    })(i);
  }
  chain.then(function () { report('calls done', {answered: answered}); });
"""
STUDIO_HOSTS = ["app.tarvorecords.es"]
NAVIGATIONS = ["Inicio", "Calendario", "Actividad", "Cobros", "Integraciones", "Ajustes"]


def soak():
    with harness.studio_on_production_names("bench-soak", STUDIO_HOSTS) as (desktop, studio):
        for path in ("/dashboard", "/dashboard/calendar", "/dashboard/activity",
                     "/dashboard/payments", "/dashboard/integrations", "/dashboard/settings"):
            studio.pages[path] = harness.STUDIO_PAGE % {"scenario": ""}
        app = desktop.launch(unset_target=True, executable=TARVO)
        try:
            studio.wait_for_report("loaded")
            time.sleep(2)
            start = rss_mib(app.process.pid)
            studio.pages["/dashboard"] = harness.STUDIO_PAGE % {"scenario": MANY_PAGE_CALLS}
            app.activate("Inicio")
            answered = studio.wait_for_report("calls done", timeout=300)["answered"]
            after_calls = rss_mib(app.process.pid)
            studio.pages["/dashboard"] = harness.STUDIO_PAGE % {"scenario": ""}
            for n in range(200):
                # Each navigation loads a page, which reports; the first two were the start
                # and the page that made the calls.
                app.activate(NAVIGATIONS[n % len(NAVIGATIONS)])
                studio.wait_for_report("loaded", count=n + 3)
            time.sleep(2)
            end = rss_mib(app.process.pid)
            print(f"  UI process RSS: {start:.1f} MiB at the start, {after_calls:.1f} after "
                  f"1,000 page-API calls ({answered} answered, the rest refused), {end:.1f} "
                  f"after 200 menu navigations ({end - start:+.1f} MiB)", flush=True)
        finally:
            app.quit()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = int(args[0]) if args else 5
    if os.environ.get("TARVO_BENCH_SOAK") == "1":
        soak()
        return
    if not chromium():
        print("(Chromium is not installed: its column is skipped)")
    desktop = harness.Desktop("bench")
    splash_folder = tempfile.mkdtemp(prefix="bench-splash-")
    try:
        splash = splash_copy(splash_folder)
        if "--only-quiet" not in sys.argv:
            start_up(desktop, runs)
            first_paint(desktop, runs, splash)
        if "--quiet" in sys.argv or "--only-quiet" in sys.argv:
            quiet(desktop, runs, splash)
    finally:
        desktop.close()
        shutil.rmtree(splash_folder, ignore_errors=True)
    if "--soak" in sys.argv:
        print("== soak")
        if os.geteuid() != 0:
            print("  skipped: needs root for a private network namespace")
            return
        for _ in range(runs):
            subprocess.run(["unshare", "--mount", "--net", "--", sys.executable, __file__],
                           env=dict(os.environ, TARVO_BENCH_SOAK="1"), check=True)


if __name__ == "__main__":
    main()
