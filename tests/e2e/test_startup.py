"""The program starts, shows its splash page, and hands the window to the studio."""
import os
import tempfile
import time

import pytest

import harness

ORANGE_BUTTON = "#d3673d"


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


def test_an_unknown_app_local_path_shows_the_splash_page_again(desktop, studio):
    studio.scenarios.append("location.href = 'tarvo://localhost/no/such/page';")
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    # The splash page is back: it probes again and hands the window over again.
    studio.wait_for_request("/robots.txt", count=2)
    studio.wait_for_report("loaded", count=2)
    app.quit()


def test_offline_notice_and_retries_every_five_seconds(desktop):
    server = harness.DroppingListener()
    app = desktop.launch(target=server.origin)
    harness.wait_until(lambda: server.accepted, what="the first probe")
    app.window_id()

    # The offline notice: its orange "Reintentar ahora" button fills thousands of pixels,
    # where the splash page alone shows only the thin stripes and logo accents.
    def notice_shown():
        shot = desktop.screenshot("offline")
        return harness.count_colour(shot, ORANGE_BUTTON) > 2500
    harness.wait_until(notice_shown, timeout=15, what="the offline notice", interval=0.3)

    # Probes come about every 5 s; a probe may open more than one connection at once.
    harness.wait_until(lambda: len(probes(server.accepted)) >= 3, timeout=20, what="three probes")
    starts = probes(server.accepted)
    gaps = [b - a for a, b in zip(starts, starts[1:])]
    assert all(4.0 <= gap <= 7.0 for gap in gaps), gaps
    server.close()
    assert app.running()
    app.quit()


def test_retry_button_probes_at_once_and_restarts_the_wait(desktop):
    server = harness.DroppingListener()
    app = desktop.launch(target=server.origin)
    app.window_id()
    button = harness.wait_until(
        lambda: harness.widest_patch(desktop.screenshot("retry"), ORANGE_BUTTON, 140),
        timeout=15, what="the retry button", interval=0.3)
    # Press it midway between two probes.
    harness.wait_until(lambda: len(probes(server.accepted)) >= 2, timeout=15, what="a retry")
    last = probes(server.accepted)[-1]
    harness.wait_until(lambda: time.monotonic() - last >= 2.5, what="mid-wait")
    pressed = time.monotonic()
    app.click(*button)
    harness.wait_until(lambda: probes(server.accepted)[-1] > pressed, timeout=2,
                       what="a probe right after the press")
    # The old timer is gone: the next probe comes 5 s after the press, not 5 s after the
    # last scheduled probe.
    harness.wait_until(lambda: len([t for t in probes(server.accepted) if t > pressed]) >= 2,
                       timeout=10, what="the next scheduled probe")
    after = [t - pressed for t in probes(server.accepted) if t > pressed]
    assert after[0] < 1.0, after
    assert 4.5 <= after[1] - after[0] <= 7.0, after
    server.close()
    app.quit()


def test_moves_on_when_the_server_comes_up(desktop):
    server = harness.DroppingListener()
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


def test_quit_request_ends_with_status_zero(desktop, studio):
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    assert app.quit() == 0


# ------------------------------------------------------------------ the default origin

STUDIO_HOSTS = ["app.tarvorecords.es"]


@pytest.mark.skipif(os.geteuid() != 0,
                    reason="needs root for a private mount and network namespace (unshare)")
def test_default_origin_is_the_production_studio():
    """Without TARVO_APP_URL the window opens https://app.tarvorecords.es, here served by
    the stub under a test CA inside a private network namespace."""
    result = harness.run_in_private_network(
        "test_startup.py::test_default_origin_inside_private_network")
    assert result.returncode == 0, result.stdout + result.stderr
    assert "1 passed" in result.stdout, result.stdout


@pytest.mark.skipif(os.environ.get("TARVO_IN_PRIVATE_NETWORK") != "1",
                    reason="runs only inside the private network namespace")
def test_default_origin_inside_private_network():
    work = tempfile.mkdtemp(prefix="tarvo-netns-")
    ca, cert, key = harness.make_test_ca(work, STUDIO_HOSTS)
    harness.enter_private_network(work, STUDIO_HOSTS, ca)
    studio = harness.StudioStub(port=443, tls=(cert, key))
    desktop = harness.Desktop("default-origin")
    try:
        app = desktop.launch(unset_target=True)
        studio.wait_for_request("/robots.txt")
        loaded = studio.wait_for_report("loaded")
        assert loaded["href"] == "https://app.tarvorecords.es/?app=desktop"
        assert loaded["target"] == "https://app.tarvorecords.es"
        assert app.quit() == 0
    finally:
        desktop.close()
        studio.close()
