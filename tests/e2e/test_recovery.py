"""The window comes back by itself when the engine's page process dies."""
import os
import signal

import harness
from test_startup import ORANGE_BUTTON, wait_for_offline_notice


def kill_page_process(app):
    pids = harness.wait_until(app.web_processes, what="a web process")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    harness.wait_until(lambda: not set(pids) & set(app.web_processes()), what="the kill")


def test_a_killed_page_process_brings_the_studio_page_back(desktop, studio):
    studio.pages["/dashboard/calendar"] = harness.STUDIO_PAGE % {"scenario": ""}
    studio.scenarios.append("location.href = '/dashboard/calendar';")
    app = desktop.launch(target=studio.origin)
    before = studio.wait_for_report("loaded", 2)
    assert before["href"] == studio.origin + "/dashboard/calendar"

    kill_page_process(app)
    # Back on the page the user was on, not the studio's start page.
    after = studio.wait_for_report("loaded", 3)
    assert after["href"] == studio.origin + "/dashboard/calendar"
    # In its own history entry, not in a second one: one step back is the page before it.
    assert after["historyLength"] == before["historyLength"]
    app.activate("Atrás")
    assert studio.wait_for_report("loaded", 4)["href"] == studio.origin + "/?app=desktop"
    assert app.running()
    app.quit()


def test_a_page_that_dies_on_every_load_rests_on_the_notice_until_the_user_retries(desktop,
                                                                                 studio):
    app = desktop.launch(target=studio.origin)
    # Its process dies on every load; the third death within a minute spends the budget.
    for count in (1, 2, 3):
        studio.wait_for_report("loaded", count)
        kill_page_process(app)
    wait_for_offline_notice(desktop, name="crashed")
    asked = len(studio.requests)
    # At rest: no new process, no probe, no load asks the studio anything.
    harness.stays_true(lambda: len(studio.requests) == asked, 30,
                       what="silence towards the studio")
    button = harness.widest_patch(desktop.screenshot("crashed"), ORANGE_BUTTON, 140)
    app.click(*button)
    # One press brings the page back.
    assert studio.wait_for_report("loaded", 4)["href"] == studio.origin + "/?app=desktop"
    assert app.running()
    app.quit()


def test_a_studio_that_stops_answering_mid_session_gets_the_notice_and_comes_back(desktop):
    studio = harness.StudioStub()
    studio.keep_alive = False
    port = studio.port
    studio.pages["/before"] = harness.SHOWN_PAGE
    studio.scenarios.append("location.href = '/before';")
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("shown")
    studio.close()  # the studio goes away; the page still follows one of its links
    again = None
    try:
        app.activate("Inicio")  # an internal navigation while nothing answers
        wait_for_offline_notice(desktop)
        again = harness.StudioStub(port=port)
        again.pages["/dashboard"] = harness.STUDIO_PAGE % {"scenario": ""}
        again.pages["/before"] = harness.SHOWN_PAGE
        # Back on the page that failed, once the studio answers, with the page before it
        # one step back.
        assert again.wait_for_report("loaded", timeout=30)["href"] == studio.origin + "/dashboard"
        app.press("ctrl+bracketleft")
        # From the network or from the engine's back-forward cache alike.
        shown = lambda: [r for r in studio.reports + again.reports if r["kind"] == "shown"]
        harness.wait_until(lambda: len(shown()) >= 2, what="the page before shown again")
        assert [r["path"] for r in shown()] == ["/before", "/before"]
    finally:
        if again:
            again.close()
    assert app.running()
    app.quit()


@harness.needs_root
def test_an_untrusted_certificate_is_never_accepted():
    harness.assert_passes_in_private_network(
        "test_recovery.py::test_an_untrusted_certificate_inside_private_network")


@harness.inside_private_network
def test_an_untrusted_certificate_inside_private_network():
    with harness.studio_on_production_names("untrusted", ["app.tarvorecords.es"],
                                            trusted=False) as (desktop, studio):
        app = desktop.launch(unset_target=True)
        wait_for_offline_notice(desktop)
        # Past the handshake nothing was asked of the studio, and the notice retries.
        assert studio.requests == []
        assert app.running()
        assert app.quit() == 0


@harness.needs_root
def test_an_untrusted_certificate_mid_session_is_never_accepted():
    harness.assert_passes_in_private_network(
        "test_recovery.py::test_an_untrusted_certificate_mid_session_inside_private_network")


@harness.inside_private_network
def test_an_untrusted_certificate_mid_session_inside_private_network():
    hosts = ["app.tarvorecords.es", "tarvo.studio"]
    with harness.studio_on_production_names("untrusted-mid-session", hosts,
                                            untrusted_hosts=["tarvo.studio"]) as (desktop, studio):
        studio.pages["/x"] = harness.STUDIO_PAGE % {"scenario": ""}
        studio.scenarios.append("location.href = 'https://tarvo.studio/x';")
        app = desktop.launch(unset_target=True)
        studio.wait_for_report("loaded")
        wait_for_offline_notice(desktop)
        assert "/x" not in studio.paths()  # the page behind the bad certificate never loaded
        assert app.running()
        assert app.quit() == 0
