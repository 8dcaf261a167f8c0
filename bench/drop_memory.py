#!/usr/bin/python3
"""Memory while a 1 GiB stem dropped from another program reaches the studio's page and is
uploaded: PSS of the program's UI process, its web page process and network process (and
their sum) before the drop, at the highest point while it is delivered and uploaded, and
after. The upload's size and SHA-256 as the server received them show the bytes intact.
A measurement, never a pass/fail. Needs root: the studio's page, which may use the shell,
is served under its own name in a private network namespace.

  bench/drop_memory.py [GiB]        (after cmake --build build)
"""
import hashlib
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

PROJECT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(PROJECT / "tests" / "e2e"))
import harness  # noqa: E402

STUDIO_HOSTS = ["app.tarvorecords.es"]
UPLOAD_PAGE = """
  document.body.innerHTML = '<div style="position:fixed;inset:0"></div>';
  document.addEventListener('dragover', function (event) { event.preventDefault(); });
  document.addEventListener('drop', function (event) {
    event.preventDefault();
    var file = event.dataTransfer.files[0];
    if (!file) return;
    report('dropped', {name: file.name, size: file.size}).then(function () {
      return fetch('/upload', {method: 'POST', body: file});
    }).then(function () { report('uploaded'); });
  });
  report('ready');
"""


def pss_by_process(root):
    """PSS in MiB of each process of the tree under root, by command name."""
    sizes = {}
    for pid, (name, _) in harness.process_tree(root).items():
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    sizes[name] = sizes.get(name, 0) + int(line.split()[1]) / 1024
        except OSError:
            pass
    return sizes


def write_stem(path, size):
    """size bytes of noise (a 1 MiB random block over and over); returns their SHA-256."""
    block, digest = os.urandom(1 << 20), hashlib.sha256()
    with open(path, "wb") as out:
        for _ in range(size >> 20):
            out.write(block)
            digest.update(block)
    return digest.hexdigest()


def measure(gib):
    with harness.studio_on_production_names("bench-drop", STUDIO_HOSTS) as (desktop, studio):
        stem = desktop.root / "stem.wav"
        size = int(gib * (1 << 30))
        sha256 = write_stem(stem, size)
        studio.sinks.add("/upload")
        studio.scenarios.append(UPLOAD_PAGE)
        app = desktop.launch(unset_target=True)
        try:
            studio.wait_for_report("ready")
            time.sleep(2)  # let start-up settle before the baseline
            before = pss_by_process(app.process.pid)
            peak, done = {}, threading.Event()

            def sample():
                while not done.is_set():
                    now = pss_by_process(app.process.pid)
                    for name, value in now.items():
                        peak[name] = max(peak.get(name, 0), value)
                    peak["total"] = max(peak.get("total", 0), sum(now.values()))
                    time.sleep(0.1)
            sampler = threading.Thread(target=sample)
            sampler.start()
            started = time.monotonic()
            source = desktop.drag_source([stem.as_uri()], 1290, 880)
            taken = source.drag_to(*app.page_point(0.5, 0.5))
            dropped = studio.wait_for_report("dropped", timeout=60)
            studio.wait_for_report("uploaded", timeout=600)
            elapsed = time.monotonic() - started
            done.set()
            sampler.join()
            time.sleep(2)
            after = pss_by_process(app.process.pid)
            upload = studio.uploads[-1]
            print(f"drop taken: {taken}; page got {dropped['name']} of {dropped['size']} bytes; "
                  f"server received {upload['size']} bytes, SHA-256 "
                  f"{'intact' if upload['sha256'] == sha256 else 'DIFFERENT'}; {elapsed:.1f} s")
            print(f"{'process':24} {'before':>8} {'peak':>8} {'after':>8}  (PSS, MiB)")
            for name in sorted(before):
                print(f"{name:24} {before[name]:8.1f} {peak.get(name, 0):8.1f} "
                      f"{after.get(name, 0):8.1f}")
            print(f"{'all':24} {sum(before.values()):8.1f} {peak['total']:8.1f} "
                  f"{sum(after.values()):8.1f}")
        finally:
            app.quit()


def main():
    gib = float(sys.argv[1]) if len(sys.argv) > 1 else 1.0
    if os.environ.get("TARVO_IN_PRIVATE_NETWORK") == "1":
        measure(gib)
        return
    if os.geteuid() != 0:
        sys.exit("needs root for a private mount and network namespace (unshare)")
    subprocess.run(["unshare", "--mount", "--net", "--", sys.executable, __file__, str(gib)],
                   env=dict(os.environ, TARVO_IN_PRIVATE_NETWORK="1"), check=True)


if __name__ == "__main__":
    main()
