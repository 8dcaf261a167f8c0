"""The program starts, shows its splash page, and hands the window to the studio."""
import subprocess
import time

import pytest

import harness

ORANGE_BUTTON = "#d3673d"


def offline_notice_shown(desktop, name="offline"):
    """Whether the screen shows the offline notice: its orange "Reintentar ahora" button
    fills thousands of pixels, where the splash page alone shows only the thin stripes
    and logo accents."""
    return harness.count_colour(desktop.screenshot(name), ORANGE_BUTTON) > 2500


def wait_for_offline_notice(desktop, timeout=15, name="offline"):
    harness.wait_until(lambda: offline_notice_shown(desktop, name), timeout=timeout,
                       what="the offline notice", interval=0.3)


def test_probes_then_opens_the_studio_with_the_page_globals(desktop, studio):
    app = desktop.launch(target=studio.origin)
    studio.wait_for_request("/robots.txt")
    studio.wait_for_request("/?app=desktop")
    loaded = studio.wait_for_report("loaded")
    assert studio.paths()[:2] == ["/robots.txt", "/?app=desktop"]
    assert loaded["href"] == studio.origin + "/?app=desktop"
    assert loaded["target"] == studio.origin
    assert loaded["mode"] == "desktop"
    assert loaded["marker"] is True
    assert app.running()
    assert app.quit() == 0


def test_going_back_never_returns_to_the_splash_page(desktop, studio):
    studio.scenarios.append(
        "history.back(); setTimeout(function () { report('still-here', "
        "{href: location.href}); }, 500);")
    app = desktop.launch(target=studio.origin)
    loaded = studio.wait_for_report("loaded")
    # The splash page replaced itself: it left no entry behind.
    assert loaded["historyLength"] == 1
    still = studio.wait_for_report("still-here")
    assert still["href"] == studio.origin + "/?app=desktop"
    assert studio.paths().count("/robots.txt") == 1
    app.quit()


@pytest.mark.skipif(harness.network_address() is None, reason="no network address besides loopback")
def test_a_plain_http_server_on_the_network_is_reached(desktop):
    """A development server elsewhere on the network over plain HTTP: the local page's
    probe must not be held back as mixed content."""
    studio = harness.StudioStub(address=harness.network_address())
    try:
        app = desktop.launch(target=studio.origin)
        assert studio.wait_for_report("loaded")["href"] == studio.origin + "/?app=desktop"
        app.quit()
    finally:
        studio.close()


def test_missing_robots_txt_still_counts_as_reachable(desktop):
    studio = harness.StudioStub(robots_status=404)
    try:
        app = desktop.launch(target=studio.origin)
        studio.wait_for_report("loaded")
        app.quit()
    finally:
        studio.close()


def test_a_trailing_slash_gives_double_slashes(desktop, studio):
    app = desktop.launch(target=studio.origin + "/")
    studio.wait_for_request("//robots.txt")
    loaded = studio.wait_for_report("loaded")
    assert loaded["href"] == studio.origin + "//?app=desktop"
    assert loaded["target"] == studio.origin + "/"
    app.quit()


def test_arguments_change_nothing(desktop, studio):
    app = desktop.launch(target=studio.origin,
                         args=["--help", "--version", "/etc/passwd", "https://example.com/",
                               "--gapplication-service", "-v"])
    studio.wait_for_request("/?app=desktop")
    assert studio.wait_for_report("loaded")["target"] == studio.origin
    assert app.running()
    assert app.quit() == 0
    assert "Usage" not in app.output()


def test_offline_notice_and_retries_every_five_seconds(desktop):
    server = harness.SilentServer()
    app = desktop.launch(target=server.origin)
    harness.wait_until(lambda: server.accepted, what="the first probe")
    app.window_id()

    wait_for_offline_notice(desktop)

    # Probes come about every 5 s; a probe may open more than one connection at once.
    harness.wait_until(lambda: len(probes(server.accepted)) >= 3, timeout=20, what="three probes")
    starts = probes(server.accepted)
    gaps = [b - a for a, b in zip(starts, starts[1:])]
    assert all(4.0 <= gap <= 7.0 for gap in gaps), gaps
    server.close()
    assert app.running()
    app.quit()


def test_retry_button_probes_at_once_and_cancels_the_pending_retry(desktop):
    server = harness.SilentServer()
    app = desktop.launch(target=server.origin)
    app.window_id()
    button = harness.wait_until(
        lambda: harness.widest_patch(desktop.screenshot("retry"), ORANGE_BUTTON, 140),
        timeout=15, what="the retry button", interval=0.3)
    harness.wait_until(lambda: len(probes(server.accepted)) >= 2, timeout=15, what="a retry")
    # From now on the server holds every probe: the pressed probe stays open, so the only
    # way another connection can come soon is a retry timer that the press left behind.
    server.holding = True
    last = probes(server.accepted)[-1]
    harness.wait_until(lambda: time.monotonic() - last >= 2.5, what="mid-wait")
    pressed = time.monotonic()
    app.click(*button)
    harness.wait_until(lambda: probes(server.accepted)[-1] > pressed, timeout=2,
                       what="a probe right after the press")
    # The old timer would have fired 5 s after the last failure, 2.5 s from now.
    due = last + 5.0 + 2.0
    harness.wait_until(lambda: time.monotonic() > due, what="the old timer's time")
    after = [t for t in probes(server.accepted) if t > pressed]
    assert len(after) == 1, [t - pressed for t in after]
    server.close()
    app.quit()


def test_a_server_that_never_answers_gets_the_offline_notice_and_retries(desktop):
    server = harness.SilentServer(holding=True)
    app = desktop.launch(target=server.origin)
    harness.wait_until(lambda: server.accepted, what="the first probe")
    first = server.accepted[0]
    app.window_id()
    # The probe gives up after 10 s; the notice follows at once.
    wait_for_offline_notice(desktop, timeout=15)
    assert time.monotonic() - first < 14
    # Then the usual retries: 5 s after the failure, and held again.
    harness.wait_until(lambda: len(probes(server.accepted)) >= 2, timeout=12, what="a retry")
    gap = probes(server.accepted)[1] - first
    assert 13.5 <= gap <= 17.5, gap
    assert app.running()
    server.close()
    app.quit()


@pytest.mark.parametrize("target", [
    "127.0.0.1:{port}",   # host and port without a scheme
    "localhost",          # a bare host name
    "localhost:{port}",   # parses as the scheme "localhost"
    "tarvo://localhost",  # the splash page's own origin
])
def test_targets_that_cannot_be_fetched_show_the_offline_notice(desktop, studio, target):
    app = desktop.launch(target=target.format(port=studio.port))
    app.window_id()
    wait_for_offline_notice(desktop)
    # The notice stays calm: no probe loop behind it.
    before = app.cpu_seconds()
    started = time.monotonic()
    harness.wait_until(lambda: time.monotonic() - started >= 3, what="three seconds")
    used = (app.cpu_seconds() - before) / (time.monotonic() - started)
    assert used < 0.5, f"{used:.2f} cores while offline"
    assert offline_notice_shown(desktop)
    assert studio.requests == []
    app.quit()


def test_the_probe_never_answers_from_the_cache(desktop):
    """The engine keeps its cache between runs; a cached robots.txt must not pass for a
    live server."""
    studio = harness.StudioStub(robots_cache="public, max-age=86400")
    port = studio.port
    try:
        # The page itself fetches robots.txt as browsers do, so the engine caches it.
        studio.scenarios.append("fetch('/robots.txt');")
        app = desktop.launch(target=studio.origin)
        studio.wait_for_report("loaded")
        studio.wait_for_request("/robots.txt", count=2)
        # The engine writes its cache records a moment later; quit only once they are there.
        records = desktop.home / ".cache" / harness.APP_ID / "WebKitCache"
        harness.wait_until(lambda: any(p.is_file() for p in records.glob("*/Records/**/*")),
                           what="the engine's cache records")
        assert app.quit() == 0
    finally:
        studio.close()
    server = harness.SilentServer(port=port)
    app = desktop.launch(target=f"http://127.0.0.1:{port}")
    app.window_id()
    harness.wait_until(lambda: server.accepted, what="a probe that reached the network")
    wait_for_offline_notice(desktop)
    server.close()
    app.quit()


def test_moves_on_when_the_server_comes_up(desktop):
    server = harness.SilentServer()
    app = desktop.launch(target=server.origin)
    harness.wait_until(lambda: server.accepted, what="a failed probe")
    port = server.port
    server.close()
    studio = harness.StudioStub(port=port)
    try:
        studio.wait_for_request("/robots.txt", timeout=12)
        loaded = studio.wait_for_report("loaded", timeout=12)
        assert loaded["href"] == f"http://127.0.0.1:{port}/?app=desktop"
    finally:
        studio.close()
    app.quit()


def probes(times, burst=1.0):
    """The start time of each probe: connections closer together than burst are one."""
    starts = []
    for t in times:
        if not starts or t - last > burst:
            starts.append(t)
        last = t
    return starts


def test_the_real_window_has_its_size_and_the_page_its_minimum(desktop, studio):
    """The window opens at 1280x860, menu bar included; however small it is made, the page
    itself keeps at least 960x620."""
    desktop.start_window_manager()
    studio.scenarios.append("""
      addEventListener('resize', function () {
        report('size', {width: innerWidth, height: innerHeight});
      });
      report('ready');""")
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("ready")
    window = app.window_id()
    geometry = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True,
                              text=True, check=True, env=desktop.env()).stdout
    assert "Geometry: 1280x860" in geometry, geometry
    subprocess.run(["xdotool", "windowsize", window, "200", "200"], check=True, env=desktop.env())
    last_size = lambda: [(r["width"], r["height"]) for r in studio.reports if r["kind"] == "size"][-1:]
    harness.wait_until(lambda: last_size() == [(960, 620)], what="a 960x620 page")
    app.quit()


def test_the_page_globals_reach_the_top_frame_only(desktop, studio):
    studio.pages["/frame"] = """<!doctype html><script>
      parent.report('frame', {target: typeof window.__TARVO_TARGET__,
                              mode: typeof window.__TARVO_MODE__,
                              marker: document.documentElement.classList.contains('tarvo-desktop')});
    </script>"""
    studio.scenarios.append("var f = document.createElement('iframe'); f.src = '/frame';"
                            "document.body.appendChild(f);")
    app = desktop.launch(target=studio.origin)
    assert studio.wait_for_report("loaded")["target"] == studio.origin
    frame = studio.wait_for_report("frame")
    assert frame == {"kind": "frame", "target": "undefined", "mode": "undefined",
                     "marker": False}
    app.quit()


def test_without_a_window_system_it_ends_with_101(desktop):
    app = desktop.launch(target="http://127.0.0.1:9", DISPLAY=":4242")
    assert app.wait_exit() == 101
    assert ("failed to build the application: cannot open the display: :4242"
            in app.output())


def test_an_exception_in_the_setup_hook_ends_with_101(desktop):
    """Out of memory while the setup hook copies the target: the allocation of exactly that
    size throws std::bad_alloc (a preloaded operator new of the tests)."""
    target = "http://127.0.0.1:9/" + "x" * 100_000
    app = desktop.launch(target=target, LD_PRELOAD=str(harness.FAILING_NEW),
                         TARVO_TEST_FAIL_NEW_OF_SIZE=str(len(target) + 1))
    assert app.wait_exit() == 101
    assert "unrecoverable error in the setup hook: std::bad_alloc" in app.output()


STARTUP_MILESTONES = ["start", "context built", "window mapped", "splash committed",
                      "probe answered", "web app committed"]


@pytest.mark.parametrize("switch", [None, "", "0", "1"])
def test_the_trace_switch_writes_the_milestones_in_order_and_only_when_on(desktop, studio,
                                                                         switch):
    app = desktop.launch(target=studio.origin, TARVO_TRACE=switch)
    studio.wait_for_report("loaded")
    assert app.quit() == 0
    lines = [line.split(" ", 2) for line in app.output().splitlines()
             if line.startswith("tarvo-trace ")]
    if switch != "1":
        assert lines == []
        return
    names = [name for _, _, name in lines]
    times = [float(time_) for _, time_, _ in lines]
    # Each once, in order. The splash page's first paint falls anywhere after its commit,
    # or not at all when the studio's page is there first. The dictionaries wait for a
    # text field, which these pages do not have.
    assert "spelling ready" not in names
    late = {"splash painted": "splash committed"}
    assert [n for n in names if n not in late] == STARTUP_MILESTONES
    for name, after in late.items():
        assert names.count(name) <= 1
        if name in names:
            assert names.index(name) > names.index(after)
    assert times == sorted(times)
    # Monotonic seconds, the clock this test's process reads too.
    assert times[0] <= time.monotonic() <= times[0] + 60


def test_quit_request_ends_with_status_zero(desktop, studio):
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    assert app.quit() == 0


# ------------------------------------------------------------------ the default origin

STUDIO_HOSTS = ["app.tarvorecords.es"]


@harness.needs_root
def test_default_origin_is_the_production_studio():
    """Without TARVO_APP_URL the window opens https://app.tarvorecords.es, here served by
    the stub under a test CA inside a private network namespace."""
    harness.assert_passes_in_private_network(
        "test_startup.py::test_default_origin_inside_private_network")


@harness.inside_private_network
def test_default_origin_inside_private_network():
    with harness.studio_on_production_names("default-origin", STUDIO_HOSTS) as (desktop, studio):
        app = desktop.launch(unset_target=True)
        studio.wait_for_request("/robots.txt")
        loaded = studio.wait_for_report("loaded")
        assert loaded["href"] == "https://app.tarvorecords.es/?app=desktop"
        assert loaded["target"] == "https://app.tarvorecords.es"
        assert app.quit() == 0
        # An empty TARVO_APP_URL: the splash page falls back to the default origin.
        app = desktop.launch(target="")
        loaded = studio.wait_for_report("loaded", count=2)
        assert loaded["href"] == "https://app.tarvorecords.es/?app=desktop"
        assert loaded["target"] == ""
        assert app.quit() == 0
