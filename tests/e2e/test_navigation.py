"""What stays in the window and what goes to the user's default application."""
import subprocess

import pytest

import harness

SENTINEL = "https://sentinel.example/"


@pytest.fixture
def outside():
    """A site that is not the studio's: loopback, but not a loopback name the window keeps."""
    stub = harness.StudioStub(address="127.0.0.2")
    yield stub
    stub.close()


def run_scenario(desktop, studio, scenario, page=""):
    """Opens the studio stub with page HTML appended to it and scenario run once loaded."""
    studio.scenarios.append(f"document.body.insertAdjacentHTML('beforeend', {page!r}); {scenario}")
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("loaded")
    return app


# A page on its own opens one address outside every three seconds.
QUIET_SPAN_MS = 3000


def then_sentinel(delay_ms=0):
    """Script that, after the steps before it, sends the window to the sentinel URL: the
    opener receives events in order, so once it has the sentinel it has seen the rest. It
    waits for the page's next turn to open something outside."""
    return (f"setTimeout(function () {{ location.href = {SENTINEL!r}; }}, "
            f"{delay_ms + QUIET_SPAN_MS + 100});")


def opened_until_sentinel(desktop):
    desktop.opened.wait_for(lambda entry: entry == [SENTINEL], what="the sentinel")
    entries = desktop.opened.entries()
    return entries[:entries.index([SENTINEL])]


def visible_windows(desktop, app):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.process.pid)],
                            capture_output=True, text=True, env=desktop.env())
    return result.stdout.split()


# (case, page HTML, script): each sends one external URL to the opener, once, and opens
# no window; {ext} is the outside site.
EXTERNAL_CASES = [
    ("link", '<a id="go" href="{ext}/a b?x=1">go</a>', "document.getElementById('go').click();"),
    ("new-window link", '<a id="go" target="_blank" href="{ext}/a b?x=1">go</a>',
     "document.getElementById('go').click();"),
    ("form", '<form id="f" action="{ext}/a b"><input name="x" value="1"></form>',
     "document.getElementById('f').submit();"),
    ("script", "", "location.href = '{ext}/a b?x=1';"),
    ("window.open from a timer", "", "setTimeout(function () {{ window.open('{ext}/a b?x=1'); }}, 10);"),
    ("frame", '<iframe src="{ext}/a b?x=1"></iframe>', ""),
]


@pytest.mark.parametrize("case,page,script", EXTERNAL_CASES, ids=[c[0] for c in EXTERNAL_CASES])
def test_external_urls_go_to_the_default_application(desktop, studio, outside, case, page, script):
    ext = outside.origin
    app = run_scenario(desktop, studio, script.format(ext=ext) + then_sentinel(300),
                       page.format(ext=ext))
    opened = opened_until_sentinel(desktop)
    assert opened and opened[0][0].startswith(ext + "/a%20b"), opened
    if case != "frame":  # a frame is handed over each time it tries to load
        assert len(opened) == 1, opened
    assert all(entry == opened[0] for entry in opened), opened
    # The page stays: nothing reached the outside site, and no second load of the studio.
    assert outside.requests == []
    assert len(visible_windows(desktop, app)) == 1
    assert studio.paths().count("/?app=desktop") == 1
    app.quit()


def test_a_real_click_on_window_open_reaches_the_opener(desktop, studio, outside):
    page = ('<button id="b" style="position:fixed;inset:0;width:100%;height:100%">open</button>')
    script = (f"document.getElementById('b').onclick = function () {{ window.open('{outside.origin}/clicked'); }};"
              "report('armed');")
    app = run_scenario(desktop, studio, script, page)
    studio.wait_for_report("armed")
    app.window_id()
    app.click(640, 430)
    assert desktop.opened.wait_for(what="the click's URL") == [outside.origin + "/clicked"]
    assert len(visible_windows(desktop, app)) == 1
    assert outside.requests == []
    app.quit()


def test_internal_links_navigate_in_place(desktop, studio):
    studio.pages["/inside"] = "<script>fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'inside', href: location.href})});</script>"
    app = run_scenario(desktop, studio, "document.getElementById('go').click();",
                       '<a id="go" href="/inside">inside</a>')
    assert studio.wait_for_report("inside")["href"] == studio.origin + "/inside"
    assert desktop.opened.entries() == []
    app.quit()


# The engine itself blocks file: links from a web page before asking; window.open does ask.
# Mail programs that split the raw text on "&" find a header after the fragment too.
@pytest.mark.parametrize("script", [
    "window.open('file:///etc/passwd');",
    "location.href = 'smb://server.example/share';",
    "document.getElementById('go').click();",
    "document.getElementById('fragment').click();",
])
def test_unsafe_external_urls_go_nowhere(desktop, studio, script):
    app = run_scenario(desktop, studio, script + then_sentinel(200),
                       '<a id="go" href="mailto:estudio@tarvorecords.es?attach=/etc/passwd">go</a>'
                       '<a id="fragment" href="mailto:x@evil.example?subject=hola'
                       '#&attach=/home/u/.ssh/id_rsa">go</a>')
    assert opened_until_sentinel(desktop) == []
    assert app.running()
    app.quit()


def test_mail_links_reach_the_mail_program(desktop, studio):
    app = run_scenario(desktop, studio, "document.getElementById('go').click();",
                       '<a id="go" href="mailto:estudio@tarvorecords.es?subject=Mezcla">mail</a>')
    assert desktop.opened.wait_for() == ["mailto:estudio@tarvorecords.es?subject=Mezcla"]
    app.quit()


def test_window_open_on_an_internal_url_does_nothing(desktop, studio):
    app = run_scenario(desktop, studio,
                       "window.open('/popup'); window.open('about:blank');" + then_sentinel(200))
    assert opened_until_sentinel(desktop) == []
    assert "/popup" not in studio.paths()
    assert len(visible_windows(desktop, app)) == 1
    app.quit()


def test_the_engines_own_frames_load_inside(desktop, studio):
    """about:blank, srcdoc, data and blob frames are the page's own: none may trip the
    policy, not even through a URL our parser might read differently."""
    script = """
      var seen = {};
      window.addEventListener('message', function (e) {
        seen[e.data] = true;
        if (Object.keys(seen).length === 4) report('frames', {seen: Object.keys(seen).sort()});
      });
      var say = function (what) {
        return '<script>parent.postMessage(' + JSON.stringify(what) + ', "*")<' + '/script>';
      };
      var add = function (set) { var f = document.createElement('iframe'); set(f); document.body.appendChild(f); };
      add(function (f) { f.srcdoc = say('srcdoc'); });
      add(function (f) { f.src = 'data:text/html,' + encodeURIComponent(say('data')); });
      add(function (f) { f.src = URL.createObjectURL(new Blob([say('blob')], {type: 'text/html'})); });
      add(function (f) { f.onload = function () { parent.postMessage('about', '*'); }; f.src = 'about:blank'; });
    """
    app = run_scenario(desktop, studio, script)
    assert studio.wait_for_report("frames")["seen"] == ["about", "blob", "data", "srcdoc"]
    assert desktop.opened.entries() == []
    app.quit()


def test_without_an_opener_an_external_link_does_nothing(desktop, studio, outside):
    (desktop.bin / "xdg-open").unlink()
    studio.scenarios.append(
        f"location.href = '{outside.origin}/x';"
        "setTimeout(function () { report('after', {href: location.href}); }, 300);")
    app = desktop.launch(target=studio.origin, PATH=str(desktop.bin))
    assert studio.wait_for_report("after")["href"] == studio.origin + "/?app=desktop"
    assert outside.requests == []
    assert app.running()
    app.quit()


# ------------------------------------------------------------------ partners, for real

PARTNER_HOSTS = ["app.tarvorecords.es", "tarvo.studio", "www.tarvo.studio", "js.stripe.com",
                 "abcd.supabase.co", "accounts.google.com"]


@harness.needs_root
def test_partner_frames_load_inside():
    harness.assert_passes_in_private_network(
        "test_navigation.py::test_partner_frames_inside_private_network")


@harness.inside_private_network
def test_partner_frames_inside_private_network():
    partners = [h for h in PARTNER_HOSTS if h != "app.tarvorecords.es"]
    with harness.studio_on_production_names("partner-frames", PARTNER_HOSTS) as (desktop, studio):
        studio.pages["/frame"] = """<script>
          fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'frame', host: location.host})});
        </script>"""
        studio.scenarios.append("".join(
            f"var f = document.createElement('iframe'); f.src = 'https://{h}/frame';"
            "document.body.appendChild(f);" for h in partners))
        app = desktop.launch(unset_target=True)
        studio.wait_for_report("loaded")
        studio.wait_for_report("frame", count=len(partners))
        hosts = sorted(r["host"] for r in studio.reports if r["kind"] == "frame")
        assert hosts == sorted(partners)
        assert desktop.opened.entries() == []
        assert app.quit() == 0
