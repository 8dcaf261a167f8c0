"""What a page, hostile or careless, cannot make the window do: save a flood of files or
show a flood of file manager windows, fetch a download from a host the window refuses,
pass a part of a file off as the whole, show the shell's own notices, or start the
default browser again and again."""
import json
import urllib.parse

import pytest

import harness
from harness import Download, Redirect, digest_of

# A "download all" of count small links: at once when the page loads, or when the user
# clicks the button that fills the page.
LINK_FLOOD = """
  var count = %(count)d;
  function downloadAll() {
    for (var i = 0; i < count; i++) {
      var a = document.createElement('a');
      a.href = '/files/flood/' + i; a.download = '';
      document.body.appendChild(a); a.click(); a.remove();
    }
    report('clicked');
  }
  if (%(on_click)s) {
    var button = document.createElement('button');
    button.style = 'position:fixed;inset:0;width:100%%;height:100%%';
    button.onclick = downloadAll;
    document.body.appendChild(button);
    report('ready');
  } else {
    downloadAll();
  }
"""

# The most one click of the user has the shell save.
LINKS_PER_CLICK = 100


def reveal_calls(desktop):
    return [call["args"][0] for call in desktop.bus_calls.entries()
            if call["method"] == "ShowItems"]


def saved(desktop):
    return sorted(p.name for p in desktop.downloads.iterdir())


# (case, user clicks first, links, files saved). Without the user's click the page gets
# what the engine alone gives, the last link of the burst, told by a notification but not
# shown in the file manager; after it, one file manager window shows them all.
LINK_CASES = [
    ("a flood at load", False, 30, 1),
    ("download all after a click", True, 30, 30),
    ("a flood after a click stops at the bound", True, 150, LINKS_PER_CLICK),
]


@pytest.mark.parametrize("case,clicked,count,expected", LINK_CASES, ids=[c[0] for c in LINK_CASES])
def test_download_links_need_the_users_click_and_are_bounded_and_shown_once(
        desktop, studio, case, clicked, count, expected):
    for i in range(count):
        studio.files[f"/files/flood/{i}"] = Download(f"stem{i:03}.wav", size=4096, chunk=4096,
                                                     pause=0, seed=i)
    studio.scenarios.append(LINK_FLOOD % {"count": count, "on_click": json.dumps(clicked)})
    app = desktop.launch(target=studio.origin)
    if clicked:
        studio.wait_for_report("ready")
        app.click(*app.page_point(0.5, 0.5))
    studio.wait_for_report("clicked")
    shown = 1 if clicked else 0
    told = (lambda: reveal_calls(desktop)) if clicked else (lambda: desktop.notifications())
    harness.wait_until(lambda: len(saved(desktop)) >= expected and told(),
                       what=f"{expected} files saved and told")
    # Nothing more comes: no file past the bound, and at most one file manager window.
    harness.stays_true(
        lambda: len(saved(desktop)) == expected and len(reveal_calls(desktop)) == shown, 3,
        what=f"one batch ({len(saved(desktop))} saved, shown {[len(c) for c in reveal_calls(desktop)]})")
    if clicked:
        assert len(reveal_calls(desktop)[0]) == expected
    else:
        (notice,) = desktop.notifications()
        assert notice["summary"] == "Descarga completada"
    for name in saved(desktop):
        i = int(name[len("stem"):-len(".wav")])
        assert (desktop.downloads / name).read_bytes() == studio.files[f"/files/flood/{i}"].body
    app.quit()


def test_a_page_on_its_own_saves_one_file_now_and_then(desktop, studio):
    """Links clicked one by one, a little apart, with no click of the user's: each burst is
    one link, but the page still gets one file, told and not shown, not a stream of them."""
    for i in range(4):
        studio.files[f"/files/drip/{i}"] = Download(f"gota{i}.wav", size=4096, chunk=4096, pause=0)
    studio.scenarios.append(
        "var i = 0; var timer = setInterval(function () {"
        "  var a = document.createElement('a'); a.href = '/files/drip/' + i; a.download = '';"
        "  document.body.appendChild(a); a.click();"
        "  if (++i === 4) { clearInterval(timer); report('dripped'); }"
        "}, 700);")
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("dripped")
    for i in range(4):
        studio.wait_for_request(f"/files/drip/{i}")
    harness.wait_until(lambda: desktop.notifications(), what="the one file told")
    harness.stays_true(lambda: saved(desktop) == ["gota0.wav"] and not reveal_calls(desktop), 2,
                       what=f"one file, not shown ({saved(desktop)})")
    assert [n["summary"] for n in desktop.notifications()] == ["Descarga completada"]
    app.quit()


DOWNLOAD_ON_CLICK = """
  var button = document.createElement('button');
  button.style = 'position:fixed;inset:0;width:100%%;height:100%%';
  button.onclick = function () {
    var a = document.createElement('a');
    a.href = %s; a.download = '';
    document.body.appendChild(a); a.click();
    report('clicked');
  };
  document.body.appendChild(button);
  report('ready');
"""


@pytest.fixture
def outside():
    """A host the window refuses: loopback, but not a loopback name the window keeps."""
    stub = harness.StudioStub(address="127.0.0.2")
    yield stub
    stub.close()


def test_a_download_link_redirected_to_a_refused_host_saves_nothing(desktop, studio, outside):
    outside.files["/master.wav"] = Download("master.wav", size=64 * 1024)
    studio.files["/files/master.wav"] = Redirect(outside.origin + "/master.wav")
    studio.files["/files/mix.wav"] = Redirect(studio.origin + "/files/kept/mix.wav")
    studio.files["/files/kept/mix.wav"] = Download("mix.wav", size=64 * 1024)
    studio.scenarios.append(DOWNLOAD_ON_CLICK % json.dumps("/files/master.wav"))
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("ready")
    app.click(*app.page_point(0.5, 0.5))
    studio.wait_for_report("clicked")
    studio.wait_for_request("/files/master.wav")
    # Then the same link, redirected where the window goes, saves as ever: once it is shown,
    # the refused one has long been decided.
    studio.scenarios.append(DOWNLOAD_ON_CLICK % json.dumps("/files/mix.wav"))
    app.press("ctrl+r")
    studio.wait_for_report("ready", count=2)
    app.click(*app.page_point(0.5, 0.5))
    harness.wait_until(lambda: reveal_calls(desktop), what="the kept download shown")
    assert saved(desktop) == ["mix.wav"]
    assert [len(call) for call in reveal_calls(desktop)] == [1]
    assert urllib.parse.unquote(reveal_calls(desktop)[0][0]) == f"file://{desktop.downloads}/mix.wav"
    assert desktop.opened.entries() == []  # judged, never handed to the browser
    assert not [n for n in desktop.notifications() if "master" in n["body"]]
    app.quit()


def test_a_partial_answer_to_a_whole_file_request_is_a_failed_download(desktop, studio):
    part = Download("master.wav", size=1000, chunk=1000, pause=0, status=206)
    part.headers += [("Content-Range", "bytes 0-999/5000000"),
                     ("Content-Digest", digest_of(part.body))]
    studio.files["/files/master.wav"] = part
    studio.scenarios.append("var a = document.createElement('a'); a.href = '/files/master.wav';"
                            "a.download = ''; document.body.appendChild(a); a.click();")
    app = desktop.launch(target=studio.origin)
    harness.wait_until(lambda: desktop.notifications(), what="the failure told")
    notice = desktop.notifications()[0]
    assert notice["summary"] == "Descarga fallida"
    assert "«master.wav»: el servidor respondió con un error." in notice["body"]
    assert saved(desktop) == []
    assert reveal_calls(desktop) == []
    app.quit()


def test_a_page_cannot_show_the_shells_own_notices(desktop, studio):
    """The notice would send the window on to the address it is given once the studio
    answers: a page that reached it could send the user anywhere, under the shell's name."""
    notice = ("tarvo://localhost/index.html?insecure=1&return=" +
              urllib.parse.quote(studio.origin + "/stolen/", safe=""))
    studio.scenarios.append(
        f"document.body.insertAdjacentHTML('beforeend', '<iframe src={json.dumps(notice)}></iframe>');"
        f"location.href = {json.dumps(notice)};"
        "setTimeout(function () { location.href = '/after/'; }, 500);")
    app = desktop.launch(target=studio.origin)
    studio.wait_for_request("/after/")
    # The notice retries every five seconds; it never got the window.
    harness.stays_true(lambda: "/stolen/" not in studio.paths(), 7, what="the window stays")
    app.quit()


def test_a_page_on_its_own_opens_the_browser_once(desktop, studio, outside):
    studio.scenarios.append(
        "for (var i = 0; i < 20; i++) window.open(%s + '/popup/' + i);"
        "for (var j = 0; j < 20; j++) window.open(%s + '/same');"
        % (json.dumps(outside.origin), json.dumps(outside.origin)))
    app = desktop.launch(target=studio.origin)
    desktop.opened.wait_for(what="the first pop-up")
    harness.stays_true(lambda: len(desktop.opened.entries()) == 1, 3.5, what="one opening")
    assert desktop.opened.entries() == [[outside.origin + "/popup/0"]]
    app.quit()


def test_one_click_opens_the_browser_once(desktop, studio, outside):
    studio.scenarios.append(
        "var button = document.createElement('button');"
        "button.style = 'position:fixed;inset:0;width:100%;height:100%';"
        "button.onclick = function () {"
        "  for (var i = 0; i < 20; i++) window.open(" + json.dumps(outside.origin) + " + '/tab/' + i);"
        "  report('clicked');"
        "};"
        "document.body.appendChild(button); report('ready');")
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("ready")
    app.click(*app.page_point(0.5, 0.5))
    studio.wait_for_report("clicked")
    desktop.opened.wait_for(what="the click's pop-up")
    harness.stays_true(lambda: len(desktop.opened.entries()) == 1, 2, what="one opening")
    assert desktop.opened.entries() == [[outside.origin + "/tab/0"]]
    app.quit()


def test_a_late_pop_up_after_a_fetch_still_opens(desktop, studio, outside):
    studio.scenarios.append(
        "fetch('/robots.txt').then(function () { window.open(%s + '/pago'); });"
        % json.dumps(outside.origin))
    app = desktop.launch(target=studio.origin)
    assert desktop.opened.wait_for(what="the payment page") == [outside.origin + "/pago"]
    app.quit()


def test_the_shells_answers_give_a_page_no_gesture(desktop, studio, outside):
    """The engine counts scripts the shell runs in a page as the user's gestures: a page
    that asks the shell something and opens windows in the answer is still on its own. (A
    guard: the engine does not count the shell's answers today.)"""
    studio.scenarios.append(
        "function flood() {"
        "  for (var i = 0; i < 20; i++) window.open(%s + '/popup/' + i);"
        "  report('flooded');"
        "}"
        "window.__TARVO_SHELL__.invoke('window.toggle_maximize').then(flood, flood);"
        % json.dumps(outside.origin))
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("flooded")
    desktop.opened.wait_for(what="the first pop-up")
    harness.stays_true(lambda: len(desktop.opened.entries()) == 1, 2.5, what="one opening")
    app.quit()
