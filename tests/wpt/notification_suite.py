#!/usr/bin/python3
"""Runs the web platform's notification and permission tests (shared/testdata/
wpt-notifications) and the probes beside this script in tarvo-studios and in the least
WebKitGTK program that grants the same origin (tests/e2e/least_notifications.cpp), side
by side, on the studio's own origin https://app.tarvorecords.es inside a private network
namespace (see tests/e2e/harness.py). Prints, per page, each program's passes and every
subtest that passes in the least program and not in the window; exits 1 when there is
such a subtest, or when a same-tag notification did not replace the earlier one on the
desktop in the window.

Needs root (unshare) and a build: TARVO_EXECUTABLE (build/tarvo-studios) and
TARVO_LEAST (build/tests/e2e/least_notifications). --json FILE writes every result.
"""
import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
import harness  # noqa: E402

SUITE_DIR = Path(os.environ.get("TARVO_WPT_NOTIFICATIONS",
                                harness.PROJECT.parent / "shared" / "testdata" / "wpt-notifications"))
LEAST = Path(os.environ.get("TARVO_LEAST",
                            harness.EXECUTABLE.parent / "tests" / "e2e" / "least_notifications"))
ORIGIN = "https://app.tarvorecords.es"
HOSTS = ["app.tarvorecords.es"]
# A page that has not reported by then is cut short: its watchdog reports what it has.
PAGE_SECONDS = 20

PAGES = [
    "/notifications/Notification-permission-001.html",
    "/notifications/Notification-requestPermission-001.html",
    "/notifications/constructor-basic.html",
    "/notifications/constructor-invalid.html",
    "/notifications/event-onclose.html",
    "/notifications/event-onerror.html",
    "/notifications/event-onerror-denied.html",
    "/notifications/instance.html",
    "/notifications/permission.html",
    "/notifications/requestPermission-iframe.html",
    "/notifications/idlharness.any.html",
    "/notifications/idlharness.any.worker.html",
    "/permissions/all-permissions.html",
    "/permissions/edge-cases.https.html",
    "/permissions/worker.https.html",
    "/permissions/interfaces.any.html",
    "/permissions/interfaces.any.worker.html",
    "/probes/permission.html",
    "/probes/instance.html",
    "/probes/workers.html",
]

# Where the results go: to the stub's /report, then on to the next page of the run. The
# current harness dropped assert_throws(code, fn), which one test still calls; an alert
# (a test telling a person what to change) would wait for the person.
REPORT_SCRIPT = """
(function () {
  var pages = %(pages)s;
  var run = new URLSearchParams(location.search).get('run');
  var reported = false;
  function finish(tests, harness) {
    if (reported) return;
    reported = true;
    var next = pages[pages.indexOf(location.pathname) + 1];
    fetch('/report', {method: 'POST', body: JSON.stringify({
      kind: 'result', run: run, page: location.pathname, harness: harness,
      tests: tests.map(function (t) { return {name: t.name, status: t.status, message: t.message}; })
    })}).then(function () {
      if (next) location.href = next + '?run=' + run;
      else fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'done', run: run})});
    });
  }
  add_completion_callback(function (tests, status) {
    finish(tests, {status: status.status, message: status.message});
  });
  setTimeout(function () {
    finish(tests_so_far(), {status: 2, message: 'cut short by the runner'});
  }, %(seconds)d * 1000);
  function tests_so_far() {
    return (window.tests && window.tests.tests || []).map(function (t) {
      return {name: t.name, status: t.phase === 4 ? t.status : 2, message: t.message};
    });
  }
  window.alert = function () {};
  window.assert_throws = function (code, func, description) {
    if (code instanceof Error) return assert_throws_js(code.constructor, func, description);
    return assert_throws_dom(code, func, description);
  };
})();
"""

# No driver can set a permission in these programs: such tests fail in both alike.
TEST_DRIVER = """
window.test_driver = {
  set_permission: function () { return Promise.reject(new Error('no test driver here')); }
};
"""

ANY_WINDOW = """<!doctype html><meta charset="utf-8">
<script src="/resources/testharness.js"></script>
<script src="/resources/testharnessreport.js"></script>
%(meta)s<script src="%(script)s"></script>
"""
ANY_WORKER = """<!doctype html><meta charset="utf-8">
<script src="/resources/testharness.js"></script>
<script src="/resources/testharnessreport.js"></script>
<script>fetch_tests_from_worker(new Worker("%(script)s.worker.js"));</script>
"""
ANY_WORKER_SCRIPT = """importScripts("/resources/testharness.js");
%(meta)simportScripts("%(script)s");
done();
"""

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".idl": "text/plain; charset=utf-8"}


def meta_scripts(source):
    return [line.split("=", 1)[1].strip() for line in source.splitlines()
            if line.startswith("// META: script=")]


def serve_suite(studio):
    """The suite's files, the probes and the generated pages, under their paths."""
    def put(path, text):
        studio.media[path] = (TYPES[Path(path).suffix], text.encode())

    for file in SUITE_DIR.rglob("*"):
        if file.is_file() and file.suffix in TYPES:
            put("/" + file.relative_to(SUITE_DIR).as_posix(), file.read_text())
    for file in (HERE / "probes").iterdir():
        put("/probes/" + file.name, file.read_text())
    put("/resources/testharnessreport.js",
        REPORT_SCRIPT % {"pages": json.dumps(PAGES), "seconds": PAGE_SECONDS})
    put("/resources/testdriver.js", TEST_DRIVER)
    put("/resources/testdriver-vendor.js", "")
    for script in [p for p in studio.media if p.endswith(".any.js")]:
        meta = meta_scripts(studio.media[script][1].decode())
        stem = script[:-len(".js")]
        put(stem + ".html", ANY_WINDOW % {
            "script": script, "meta": "".join(f'<script src="{m}"></script>\n' for m in meta)})
        put(stem + ".worker.html", ANY_WORKER % {"script": stem})
        put(stem + ".worker.js", ANY_WORKER_SCRIPT % {
            "script": script, "meta": "".join(f'importScripts("{m}");\n' for m in meta)})


def run(desktop, studio, name, launch):
    """Runs every page in one program; returns {page: {"harness", "tests"}} and the
    program's Notify and CloseNotification calls. A program that stops reporting for
    longer than a page may take is given up on."""
    before = len(desktop.bus_calls.entries())
    app = launch()
    seen = lambda: [r for r in studio.reports if r.get("run") == name]
    count = 0
    while not any(r.get("kind") == "done" for r in seen()):
        try:
            harness.wait_until(lambda: len(seen()) > count, timeout=PAGE_SECONDS + 20,
                               what=f"the next page in the {name} run")
        except TimeoutError:
            print(f"{name}: no report after {seen()[-1]['page'] if seen() else 'the start'}; "
                  f"output:\n{app.output()[-2000:]}", file=sys.stderr)
            break
        count = len(seen())
        print(f"{name}: {seen()[-1].get('page', 'done')}", file=sys.stderr, flush=True)
    app.quit()
    results = {r["page"]: r for r in seen() if r.get("kind") == "result"}
    return results, desktop.bus_calls.entries()[before:]


def passes(result):
    return {t["name"] for t in result["tests"] if t["status"] == 0}


def tag_replaced(calls):
    """Whether the probe's second same-tag notification replaced its first on the desktop:
    posted with the first one's id, or after the first was closed."""
    notes = [c for c in calls if c["method"] == "Notify" and c["args"][3] == "Misma etiqueta"]
    if len(notes) < 2:
        return False
    first, second = notes[0], notes[1]
    closed = any(c["method"] == "CloseNotification" and c["args"][0] == first["id"] for c in calls)
    return second["args"][1] == first["id"] or closed


def compare(window, least, window_calls, least_calls):
    missing = 0
    totals = {"window": [0, 0], "least": [0, 0]}
    for page in PAGES:
        w, l = window.get(page), least.get(page)
        row = []
        for label, result in (("window", w), ("least", l)):
            if result is None:
                row.append(f"{label} no report")
                continue
            count = len(result["tests"])
            passed = len(passes(result))
            totals[label][0] += passed
            totals[label][1] += count
            row.append(f"{label} {passed}/{count}")
        print(f"{page}: " + ", ".join(row))
        lost = sorted(passes(l) - (passes(w) if w else set())) if l else []
        for name in lost:
            missing += 1
            message = next((t["message"] for t in (w or {"tests": []})["tests"]
                            if t["name"] == name), "no result")
            print(f"    passes only in the least program: {name} ({message})")
    print(f"subtests passed: window {totals['window'][0]}/{totals['window'][1]}, "
          f"least program {totals['least'][0]}/{totals['least'][1]}; "
          f"passing only in the least program: {missing}")
    replaced = {"window": tag_replaced(window_calls), "least": tag_replaced(least_calls)}
    print(f"same tag replaces on the desktop: window {replaced['window']}, "
          f"least program {replaced['least']}")
    return missing, replaced


def main_inside(args):
    with harness.studio_on_production_names("wpt-notifications", HOSTS) as (desktop, studio):
        serve_suite(studio)
        studio.scenarios.append(f"location.href = {json.dumps(PAGES[0] + '?run=window')};")
        window, window_calls = run(desktop, studio, "window",
                                   lambda: desktop.launch(unset_target=True))
        least, least_calls = run(desktop, studio, "least", lambda: desktop.launch(
            executable=LEAST, TARVO_LEAST_PAGE=f"{ORIGIN}{PAGES[0]}?run=least",
            TARVO_LEAST_GRANT=ORIGIN))
        missing, replaced = compare(window, least, window_calls, least_calls)
        if args.json:
            Path(args.json).write_text(json.dumps({"window": window, "least": least}, indent=1))
    # A run that did not report every page measured nothing for the pages it left out.
    unreported = [f"{name}: {page}" for name, results in (("window", window), ("least", least))
                  for page in PAGES if page not in results]
    for row in unreported:
        print(f"no report from {row}")
    return 1 if missing or unreported or not replaced["window"] else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--json", help="write every result to this file")
    args = parser.parse_args()
    if os.environ.get("TARVO_IN_PRIVATE_NETWORK") == "1":
        return main_inside(args)
    if os.geteuid() != 0:
        print("needs root for a private mount and network namespace (unshare)", file=sys.stderr)
        return 2
    env = dict(os.environ, TARVO_IN_PRIVATE_NETWORK="1")
    return subprocess.run(["unshare", "--mount", "--net", "--", "/usr/bin/python3", __file__,
                           *sys.argv[1:]], env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
