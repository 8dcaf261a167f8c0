"""One notification permission everywhere: the window's target origin from its first page,
foreign frames inside a granted page, as the real web view and a stub desktop see them."""
import pytest

import harness

HOSTS = ["app.tarvorecords.es", "tarvo.studio", "mix.tarvo.studio", "js.stripe.com"]

# Reports, as kind, what one document reads and whether its notification was posted.
READINGS = """
function rep(kind, data) {
  return fetch('/report', {method: 'POST', body: JSON.stringify(Object.assign({kind: kind}, data))});
}
function readings(kind, title) {
  var r = {permission: Notification.permission};
  navigator.permissions.query({name: 'notifications'}).then(function (s) { r.query = s.state; })
  .then(function () { return Notification.requestPermission(); })
  .then(function (v) { r.request = v; }, function (e) { r.request = 'rejected ' + e; })
  .then(function () {
    r.permissionAfter = Notification.permission;
    return new Promise(function (settle) {
      var n = new Notification(title);
      n.onshow = function () { r.posted = 'show'; settle(); };
      n.onerror = function () { r.posted = 'error'; settle(); };
    });
  })
  .then(function () { rep(kind, r); });
}
"""

FOREIGN_FRAME = "<!doctype html><script>%s\nreadings('frame', 'Desde el marco');</script>" % READINGS
# A studio subdomain that only the wildcard pattern grants, reached from a page already shown.
LATER_SUBDOMAIN = ("<!doctype html><script>%s\nreadings('later', 'Desde mix, después');</script>"
                   % READINGS)
PAGES = {"/frame": FOREIGN_FRAME, "/later": LATER_SUBDOMAIN}

EMBEDS_FOREIGN_FRAME = READINGS + """
var f = document.createElement('iframe');
f.src = 'https://js.stripe.com/frame';
document.body.appendChild(f);
readings('top', 'Desde la ventana');
"""

GRANTED = {"permission": "granted", "query": "granted", "request": "granted",
           "permissionAfter": "granted", "posted": "show"}
DENIED = {"permission": "denied", "query": "denied", "request": "denied",
          "permissionAfter": "denied", "posted": "error"}

# (target origin, what the page runs, reports awaited: what each reads, titles on the desktop)
CASES = {
    # A foreign frame inside a granted page is outside the grant: denied, never a prompt.
    "foreign_frame": ("https://app.tarvorecords.es", EMBEDS_FOREIGN_FRAME,
                      {"top": GRANTED, "frame": DENIED}, ["Desde la ventana"]),
    # A target that only a wildcard pattern grants reads its answer from its first page.
    "wildcard_target": ("https://mix.tarvo.studio", READINGS + "readings('top', 'Desde mix');",
                        {"top": GRANTED}, ["Desde mix"]),
    # Such a subdomain first reached by a link inside the running page process: its page
    # is shown in a new process, which knows it from its first script.
    "wildcard_reached_later": ("https://app.tarvorecords.es",
                               "location.href = 'https://mix.tarvo.studio/later';",
                               {"later": GRANTED}, ["Desde mix, después"]),
}


@pytest.mark.parametrize("case", CASES)
@harness.needs_root
def test_one_permission_everywhere(case):
    harness.assert_passes_in_private_network(
        f"test_notification_permission.py::test_one_permission_inside_private_network[{case}]")


@pytest.mark.parametrize("case", CASES)
@harness.inside_private_network
def test_one_permission_inside_private_network(case):
    target, scenario, expected, titles = CASES[case]
    with harness.studio_on_production_names("permission", HOSTS) as (desktop, studio):
        studio.pages.update(PAGES)
        studio.scenarios.append(scenario)
        app = desktop.launch(target=target)
        for kind, readings in expected.items():
            report = studio.wait_for_report(kind)
            report.pop("kind")
            assert report == readings, kind
        posted = [call["args"][3] for call in desktop.bus_calls.entries()
                  if call["method"] == "Notify"]
        assert posted == titles
        assert app.quit() == 0


# The document asks its service worker's registration to show a notification.
FROM_THE_REGISTRATION = """
navigator.serviceWorker.register('/sw.js', {scope: '/'})
.then(function () { return navigator.serviceWorker.ready; })
.then(function (registration) {
  return registration.showNotification('Desde el registro', {body: 'servicio <b>x</b> &amp;'});
})
.then(function () { report('registration', {shown: 'resolved'}); },
      function (e) { report('registration', {shown: 'rejected ' + e.name}); });
"""


@harness.needs_root
def test_a_registrations_notification_goes_the_windows_way():
    harness.assert_passes_in_private_network(
        "test_notification_permission.py::test_the_registrations_way_inside_private_network")


@harness.inside_private_network
def test_the_registrations_way_inside_private_network():
    with harness.studio_on_production_names(
            "registration", HOSTS,
            notification_capabilities=["actions", "body", "body-markup", "sound"]) as (desktop, studio):
        studio.media["/sw.js"] = (
            "text/javascript", b"self.addEventListener('install', function () { self.skipWaiting(); });\n")
        studio.scenarios.append(FROM_THE_REGISTRATION)
        app = desktop.launch(target="https://app.tarvorecords.es")
        assert studio.wait_for_report("registration")["shown"] == "resolved"
        posted = [call["args"] for call in desktop.bus_calls.entries() if call["method"] == "Notify"]
        # The program's identity, the body escaped for a service that reads markup: the
        # shell posted it, not the engine's own service.
        assert [(args[0], args[3], args[4]) for args in posted] == [
            ("es.tarvorecords.studios", "Desde el registro", "servicio &lt;b&gt;x&lt;/b&gt; &amp;amp;")]
        assert app.quit() == 0


# More notifications than the desktop keeps for their clicks, one after another.
MANY = """
var closed = [];
var count = 40;
function post(i) {
  // The engine tells the page of a close before the show of the notification that made
  // way for it.
  if (i === count) return report('many', {closed: closed});
  var made = new Notification('Aviso ' + i);
  made.onclose = function () { closed.push(i); };
  made.onshow = function () { setTimeout(function () { post(i + 1); }, 20); };
}
post(0);
"""


@harness.needs_root
def test_the_oldest_notification_beyond_the_bound_closes_on_the_page():
    harness.assert_passes_in_private_network(
        "test_notification_permission.py::test_the_bound_inside_private_network")


@harness.inside_private_network
def test_the_bound_inside_private_network():
    with harness.studio_on_production_names("bound", HOSTS) as (desktop, studio):
        studio.scenarios.append(MANY)
        app = desktop.launch(target="https://app.tarvorecords.es")
        # Beyond 32 kept, each new one lets go of the oldest, and its page object hears it.
        assert studio.wait_for_report("many")["closed"] == list(range(8))
        assert app.quit() == 0


@harness.needs_root
def test_without_a_notification_service_notifications_fail_on_the_page():
    harness.assert_passes_in_private_network(
        "test_notification_permission.py::test_no_service_inside_private_network")


@harness.inside_private_network
def test_no_service_inside_private_network():
    with harness.studio_on_production_names(
            "no-service", HOSTS,
            without_services=["org.freedesktop.Notifications"]) as (desktop, studio):
        studio.scenarios.append(READINGS + "readings('top', 'Sin servicio');")
        app = desktop.launch(target="https://app.tarvorecords.es")
        # Nothing can be posted: the page hears error, and is told so from the start.
        report = studio.wait_for_report("top")
        report.pop("kind")
        assert report == DENIED
        assert app.quit() == 0


# Posts once the test says the desktop's notification service has gone, and reports what
# its notification heard.
AFTER_THE_SERVICE_WENT = """
function post() {
  var heard = [];
  var n = new Notification('Ya sin servicio');
  n.onshow = function () { heard.push('show'); };
  n.onerror = function () { heard.push('error'); report('gone', {heard: heard}); };
  n.onclose = function () { heard.push('close'); report('gone', {heard: heard}); };
}
(function wait() {
  fetch('/gone').then(function (r) { if (r.ok) post(); else setTimeout(wait, 50); });
})();
"""


@harness.needs_root
def test_a_notification_the_service_did_not_take_closes_on_the_page():
    harness.assert_passes_in_private_network(
        "test_notification_permission.py::test_service_gone_inside_private_network")


@harness.inside_private_network
def test_service_gone_inside_private_network():
    with harness.studio_on_production_names("service-gone", HOSTS) as (desktop, studio):
        studio.scenarios.append(AFTER_THE_SERVICE_WENT)
        app = desktop.launch(target="https://app.tarvorecords.es")
        studio.wait_for_report("loaded")
        desktop.stop_services()
        studio.pages["/gone"] = "gone"
        # The engine fires show as the shell takes it and cannot fire error after that:
        # once the posting failed, the page hears close.
        assert studio.wait_for_report("gone")["heard"] == ["show", "close"]
        assert app.quit() == 0


# A page that sends the window through one new studio subdomain after another.
SUBDOMAINS = [f"paso{step}.tarvo.studio" for step in range(5)]
THROUGH_SUBDOMAINS = """<!doctype html><script>
var step = %d, hosts = %s;
fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'step', step: step,
                                                       permission: Notification.permission})})
.then(function () { if (step + 1 < hosts.length) location.href = 'https://' + hosts[step + 1] + '/paso' + (step + 1); });
</script>"""


@harness.needs_root
def test_new_page_processes_for_new_subdomains_are_bounded():
    harness.assert_passes_in_private_network(
        "test_notification_permission.py::test_renewals_bounded_inside_private_network")


@harness.inside_private_network
def test_renewals_bounded_inside_private_network():
    with harness.studio_on_production_names("renewals", HOSTS + SUBDOMAINS) as (desktop, studio):
        for step in range(len(SUBDOMAINS)):
            studio.pages[f"/paso{step}"] = THROUGH_SUBDOMAINS % (step, SUBDOMAINS)
        studio.scenarios.append(f"location.href = 'https://{SUBDOMAINS[0]}/paso0';")
        app = desktop.launch(target="https://app.tarvorecords.es")
        steps = [studio.wait_for_report("step", count)["permission"]
                 for count in range(1, len(SUBDOMAINS) + 1)]
        # Three new page processes a minute; the pages after them are shown where they are.
        assert steps == ["granted"] * 3 + ["denied"] * 2
        assert [r["step"] for r in studio.reports if r["kind"] == "step"] == list(range(5))
        assert app.quit() == 0


# Goes back once it has told what it reads and how long the history is.
LATER_AND_BACK = """<!doctype html><script>
fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'later', href: location.href,
    permission: Notification.permission, historyLength: history.length})})
.then(function () { history.back(); });
</script>"""


@harness.needs_root
def test_the_history_holds_one_entry_per_page_across_a_new_page_process():
    harness.assert_passes_in_private_network(
        "test_notification_permission.py::test_history_across_renewal_inside_private_network")


@harness.inside_private_network
def test_history_across_renewal_inside_private_network():
    with harness.studio_on_production_names("renewal-history", HOSTS) as (desktop, studio):
        studio.pages["/later"] = LATER_AND_BACK
        studio.scenarios.append("location.href = 'https://mix.tarvo.studio/later';")
        app = desktop.launch(target="https://app.tarvorecords.es")
        first = studio.wait_for_report("loaded")
        later = studio.wait_for_report("later")
        assert (later["permission"], later["historyLength"]) == ("granted",
                                                                 first["historyLength"] + 1)
        # Back where it came from, with the subdomain's page still ahead of it.
        back = studio.wait_for_report("loaded", count=2)
        assert (back["href"], back["historyLength"]) == (first["href"], later["historyLength"])
        assert app.quit() == 0


# A page that loads frames from more made-up studio subdomains than the window learns, then
# goes to a studio subdomain of its own: frames teach the window nothing.
FRAMES = [f"marco{n}.tarvo.studio" for n in range(70)]
THROUGH_FRAMES = """
var hosts = %s, loaded = 0;
hosts.forEach(function (host) {
  var f = document.createElement('iframe');
  f.onload = function () {
    if (++loaded === hosts.length) location.href = 'https://mix.tarvo.studio/later';
  };
  f.src = 'https://' + host + '/blank';
  document.body.appendChild(f);
});
""" % FRAMES


@harness.needs_root
def test_frames_of_other_subdomains_leave_the_grants_of_pages_alone():
    harness.assert_passes_in_private_network(
        "test_notification_permission.py::test_frames_leave_grants_inside_private_network")


@harness.inside_private_network
def test_frames_leave_grants_inside_private_network():
    with harness.studio_on_production_names("frames", HOSTS + FRAMES) as (desktop, studio):
        studio.pages.update(PAGES)
        studio.pages["/blank"] = "<!doctype html>"
        studio.scenarios.append(THROUGH_FRAMES)
        app = desktop.launch(target="https://app.tarvorecords.es")
        # Seventy frames each ask the server for a page first.
        later = studio.wait_for_report("later", timeout=60)
        later.pop("kind")
        assert later == GRANTED
        assert app.quit() == 0


# What a frame reads in both places the web tells the permission.
PROBE = """<!doctype html><script>
navigator.permissions.query({name: 'notifications'}).then(function (s) {
  fetch('/report', {method: 'POST', body: JSON.stringify(
      {kind: 'probe', permission: Notification.permission, query: s.state})});
});
</script>"""


@harness.needs_root
def test_a_frame_of_a_granted_origin_reads_one_answer_inside_any_page():
    harness.assert_passes_in_private_network(
        "test_notification_permission.py::test_one_answer_in_a_frame_inside_private_network")


@harness.inside_private_network
def test_one_answer_in_a_frame_inside_private_network():
    # A studio frame inside a page outside the grant: the engine's query names the top
    # page's origin, the frame's own permission is its origin's.
    with harness.studio_on_production_names("frame-answer", HOSTS) as (desktop, studio):
        studio.pages["/probe"] = PROBE
        studio.scenarios.append("var f = document.createElement('iframe');"
                                "f.src = 'https://tarvo.studio/probe'; document.body.appendChild(f);")
        app = desktop.launch(target="https://js.stripe.com")
        probe = studio.wait_for_report("probe")
        assert (probe["permission"], probe["query"]) == ("granted", "granted")
        assert app.quit() == 0


# A sign-in ends with a redirect to a studio subdomain and a code that works once.
CALLBACK = """<!doctype html><script>
fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'callback',
                                                       permission: Notification.permission})});
</script>"""


@harness.needs_root
def test_the_end_of_a_redirect_is_asked_for_once():
    harness.assert_passes_in_private_network(
        "test_notification_permission.py::test_redirect_asked_once_inside_private_network")


@harness.inside_private_network
def test_redirect_asked_once_inside_private_network():
    with harness.studio_on_production_names("redirect-once", HOSTS) as (desktop, studio):
        studio.pages["/callback"] = CALLBACK
        studio.redirects["/signin"] = "https://mix.tarvo.studio/callback?code=1"
        studio.scenarios.append("location.href = '/signin';")
        app = desktop.launch(target="https://app.tarvorecords.es")
        callback = studio.wait_for_report("callback")
        assert studio.paths().count("/callback?code=1") == 1
        # Shown where it is, in the process that does not know its origin.
        assert callback["permission"] == "denied"
        assert app.quit() == 0


# Two origins of the studio post under the same tag, one page after the other.
SAME_TAG = """<!doctype html><script>
var n = new Notification('Segunda', {tag: 'aviso'});
n.onshow = function () {
  fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'second'})});
};
</script>"""


@harness.needs_root
def test_a_tag_belongs_to_its_origin():
    harness.assert_passes_in_private_network(
        "test_notification_permission.py::test_tag_of_an_origin_inside_private_network")


@harness.inside_private_network
def test_tag_of_an_origin_inside_private_network():
    with harness.studio_on_production_names("tag-origin", HOSTS) as (desktop, studio):
        studio.pages["/segunda"] = SAME_TAG
        studio.scenarios.append("var n = new Notification('Primera', {tag: 'aviso'});"
                                "n.onshow = function () {"
                                "  location.href = 'https://tarvo.studio/segunda'; };")
        app = desktop.launch(target="https://app.tarvorecords.es")
        studio.wait_for_report("second")
        posted = [(call["args"][3], call["args"][1]) for call in desktop.bus_calls.entries()
                  if call["method"] == "Notify"]
        # The second is a notification of its own, not one in the first one's place.
        assert posted == [("Primera", 0), ("Segunda", 0)]
        assert app.quit() == 0
