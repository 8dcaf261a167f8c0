"""Pages calling the shell: the page interface, the notification bridge, and the access
decision, as the real web view carries them."""
import json
import subprocess

import pytest

import harness

# Reports what a page without a grant gets from the shell.
UNGRANTED_PAGE_CHECKS = """
  var shell = window.__TARVO_SHELL__;
  var results = {api: typeof shell, invoke: typeof (shell && shell.invoke),
                 permissionAtStart: Notification.permission};
  var options = {title: 'old', body: 'cuerpo'};
  var made = new Notification('Mezcla lista', options);
  made.onerror = function () { results.error = 'fired'; };
  made.onshow = function () { results.shown = 'fired'; };
  results.optionsTitle = options.title;
  results.optionsFrozen = Object.isFrozen(options);
  navigator.permissions.query({name: 'notifications'})
  .then(function (status) { results.query = status.state; })
  .then(function () { return shell.invoke('app.name'); }).then(function (v) { results.appName = 'resolved ' + v; },
                                function (e) { results.appName = 'rejected ' + e.message; })
  .then(function () { return Notification.requestPermission(); })
  .then(function (v) { results.request = 'resolved ' + v; },
        function (e) { results.request = 'rejected ' + e.message; })
  .then(function () { return shell.invoke('window.toggle_maximize'); })
  .then(function () { results.maximise = 'resolved'; },
        function (e) { results.maximise = 'rejected ' + e.message; })
  .then(function () { return shell.invoke('no.such_operation'); })
  .then(function () { results.unknown = 'resolved'; },
        function (e) { results.unknown = 'rejected ' + e.message; })
  .then(function () { results.permissionAtEnd = Notification.permission; report('checks', results); });
"""


def notify_calls(desktop):
    return [call for call in desktop.bus_calls.entries() if call["method"] == "Notify"]


def test_a_page_without_a_grant_is_refused_and_sees_the_standard_object(desktop, studio):
    studio.scenarios.append(UNGRANTED_PAGE_CHECKS)
    app = desktop.launch(target=studio.origin)
    checks = studio.wait_for_report("checks")
    # Refused, and told so everywhere from the first script: never a prompt.
    assert checks == {
        "kind": "checks", "api": "object", "invoke": "function", "permissionAtStart": "denied",
        "query": "denied",
        "optionsTitle": "old", "optionsFrozen": False, "error": "fired",
        "appName": "rejected not allowed: app.name",
        "request": "resolved denied",
        "maximise": "rejected not allowed: window.toggle_maximize",
        "unknown": "rejected not allowed: no.such_operation",
        "permissionAtEnd": "denied"}
    assert notify_calls(desktop) == []
    app.quit()


HOSTILE_REQUESTS = """
  var shell = window.__TARVO_SHELL__;
  var results = {};
  function outcome(promise) {
    return promise.then(function (v) { return 'resolved ' + v; },
                        function (e) { return 'rejected ' + e.message; });
  }
  document.dispatchEvent(new CustomEvent('tarvo:request', {detail: '{not json'}));
  document.dispatchEvent(new CustomEvent('tarvo:request', {detail: {id: 1, op: 'app.name'}}));
  document.dispatchEvent(new CustomEvent('tarvo:request',
      {detail: JSON.stringify({id: 999999, op: 'app.name', args: 'text'})}));
  var cyclic = {}; cyclic.self = cyclic;
  outcome(shell.invoke('app.name', cyclic)).then(function (r) { results.cyclic = r; })
  .then(function () { return outcome(shell.invoke('app.name', {pad: 'x'.repeat(1100000)})); })
  .then(function (r) { results.huge = r; })
  .then(function () { return outcome(shell.invoke('app.name', {pad: '\u20ac'.repeat(400000)})); })
  .then(function (r) { results.hugeInBytes = r; })
  .then(function () {
    // Nested deeper than any JSON library's stack: answered, not crashed on.
    var deep = '{"id":424242,"op":"app.name","args":{"a":' + '['.repeat(200000) + ']'.repeat(200000) + '}}';
    document.dispatchEvent(new CustomEvent('tarvo:request', {detail: deep}));
    return outcome(shell.invoke('app.name', {a: JSON.parse('[[[[[[1]]]]]]')}));
  })
  .then(function (r) { results.afterDeep = r; })
  .then(function () {
    var calls = [];
    for (var i = 0; i < 5000; i++) calls.push(shell.invoke('notification.notify', {options: {title: 'x'}}));
    return Promise.allSettled(calls);
  })
  .then(function (all) {
    results.flood = all.filter(function (r) { return r.status === 'rejected'; }).length;
    return outcome(shell.invoke('window.set_badge_count', {count: 'seven'}));
  })
  .then(function (r) { results.after = r; report('hostile', results); });
"""


def test_hostile_requests_are_answered_and_change_nothing(desktop, studio):
    studio.scenarios.append(HOSTILE_REQUESTS)
    app = desktop.launch(target=studio.origin)
    hostile = studio.wait_for_report("hostile", timeout=60)
    assert hostile.pop("cyclic").startswith("rejected the arguments cannot be sent: ")
    assert hostile == {
        "kind": "hostile",
        "huge": "rejected the request is larger than 1 MiB",
        "hugeInBytes": "rejected the request is larger than 1 MiB",
        "afterDeep": "rejected not allowed: app.name",
        "flood": 5000,
        "after": "rejected not allowed: window.set_badge_count"}
    # Still responsive: the menu bar answers on the bus, and nothing was posted.
    assert [title for title, _ in app.menu_bar()][0] == "Tarvo Studios"
    assert notify_calls(desktop) == []
    app.quit()


# ------------------------------------------------------------------ the studio's own origin

STUDIO_HOSTS = ["app.tarvorecords.es", "tarvo.studio", "js.stripe.com"]

GRANTED_PAGE_CHECKS = """
  var shell = window.__TARVO_SHELL__;
  var results = {};
  var frame = document.createElement('iframe');
  frame.src = 'https://js.stripe.com/frame';
  document.body.appendChild(frame);
  // The initial permission update, awaited by polling (it has no event of its own).
  new Promise(function (resolve) {
    (function poll() {
      if (Notification.permission !== 'default') resolve();
      else setTimeout(poll, 20);
    })();
  })
  .then(function () {
    results.permissionAfterUpdate = Notification.permission;
    return Notification.requestPermission();
  })
  .then(function (answer) {
    results.request = answer;
    new Notification('Mezcla lista', {body: 'Tu master está listo', tag: 't', data: {a: 1},
                                      requireInteraction: true, actions: []});
    try { Notification('sin new'); results.withoutNew = 'made'; }
    catch (error) { results.withoutNew = error.name; }
    new Notification('');  // the application's name stands in
    new Notification(42, {body: 'número'});  // the web's conversion to text
    // The page interface keeps a sound, which the web's Notification has not.
    shell.notification.sendNotification({title: 'Con sonido', sound: 'message-new-instant'});
    return shell.invoke('app.name');
  })
  .then(function (v) { results.appName = 'resolved ' + v; },
        function (e) { results.appName = 'rejected ' + e.message; })
  .then(function () { return shell.invoke('window.set_badge_count', {count: 'three'}); })
  .then(function () { results.badType = 'resolved'; },
        function (e) { results.badType = e.message; })
  .then(function () { return shell.invoke('window.start_dragging'); })
  .then(function () { results.dragWithoutPress = 'resolved'; },
        function (e) { results.dragWithoutPress = e.message; })
  .then(function () { return shell.invoke('window.set_badge_count', {count: 3}); })
  .then(function () { return shell.invoke('window.toggle_maximize'); })
  .then(function () { return shell.invoke('notification.pending'); })
  .then(function () { results.pending = 'resolved'; },
        function (e) { results.pending = e.message; })
  .then(function () {
    // A flood: the shell queues a bounded number and refuses the rest.
    var calls = [];
    for (var i = 0; i < 300; i++) calls.push(shell.invoke('notification.notify', {options: {title: 'ola ' + i}}));
    return Promise.allSettled(calls);
  })
  .then(function (all) {
    results.floodRefused = all.some(function (r) { return r.status === 'rejected'; });
    report('granted', results);
  });
"""

# A frame of another origin inside the studio's page: no page interface of its own, and
# no way to reach its parent's.
FOREIGN_FRAME = """<!doctype html><script>
  var results = {api: typeof window.__TARVO_SHELL__};
  try { parent.document.dispatchEvent(new CustomEvent('tarvo:request', {detail: '{}'}));
        results.parent = 'reached'; }
  catch (error) { results.parent = error.name; }
  try { parent.__TARVO_SHELL__.invoke('window.set_badge_count', {count: 9}); results.top = 'reached'; }
  catch (error) { results.top = error.name; }
  fetch('/report', {method: 'POST', body: JSON.stringify(Object.assign({kind: 'frame'}, results))});
</script>"""


@harness.needs_root
def test_the_studios_own_pages_may_call_the_shell():
    harness.assert_passes_in_private_network(
        "test_page_api.py::test_the_studios_own_pages_inside_private_network")


@harness.inside_private_network
def test_the_studios_own_pages_inside_private_network():
    with harness.studio_on_production_names("granted-page", STUDIO_HOSTS) as (desktop, studio):
        desktop.start_window_manager()
        studio.pages["/frame"] = FOREIGN_FRAME
        studio.scenarios.append(GRANTED_PAGE_CHECKS)
        app = desktop.launch(unset_target=True)
        granted = studio.wait_for_report("granted")
        assert granted == {"kind": "granted", "permissionAfterUpdate": "granted", "request": "granted",
                           "withoutNew": "TypeError",
                           "appName": "rejected not allowed: app.name",
                           "badType": "the badge count is not a whole number of zero or more",
                           "pending": "not implemented: notification.pending",
                           # a move starts only from a press the person is holding
                           "dragWithoutPress": "no pointer press to move the window from",
                           "floodRefused": True}
        assert studio.wait_for_report("frame") == {"kind": "frame", "api": "undefined",
                                                   "parent": "SecurityError",
                                                   "top": "SecurityError"}
        window = app.window_id()
        harness.wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in app.window_states(window),
                           what="maximised by the page")
        calls = lambda: [c["args"] for c in desktop.bus_calls.entries()]
        harness.wait_until(lambda: len([c for c in calls() if len(c) == 8]) >= 4,
                           what="four notifications")
        notes = sorted((c[0], c[3], c[4], c[6].get("sound-name")) for c in calls()
                       if len(c) == 8 and not c[3].startswith("ola "))
        assert notes == [("es.tarvorecords.studios", "42", "número", None),
                         ("es.tarvorecords.studios", "Con sonido", "", "message-new-instant"),
                         ("es.tarvorecords.studios", "Mezcla lista", "Tu master está listo", None),
                         ("es.tarvorecords.studios", "Tarvo Studios", "", None)]
        badges = [c[1] for c in calls() if len(c) == 2 and "count" in c[1]]
        assert badges == [{"count": 3, "count-visible": True}]
        # The flood was posted in part, one at a time, and the program is still there.
        harness.wait_until(lambda: any(len(c) == 8 and c[3].startswith("ola ") for c in calls()),
                           what="some of the flood posted")
        assert app.running() and app.menu_bar()
        assert app.quit() == 0


# A web notification's text is plain text: shown exactly as written, whether or not the
# desktop's notification service reads a body as markup.
NOTIFICATION_TEXTS = [
    ("Mezcla <b>lista</b> & más", "Comentario: <i>sube</i> la voz & el bajo"),
    ("Segunda", 'a &amp; b <a href="https://evil.example/">aquí</a> &lt;'),
]
# service: (what it claims to support, how often the program asks it for two notifications)
SERVICES = {"markup": (["body", "body-markup", "body-hyperlinks", "sound"], 1),
            "plain": (["body"], 1),
            # One that reads markup but fails to say what it supports is asked again each time.
            "markup-unanswered": (["body", "body-markup", "unanswered"], 2)}


@harness.needs_root
@pytest.mark.parametrize("service", SERVICES)
def test_notification_text_shows_as_written(service):
    harness.assert_passes_in_private_network(
        f"test_page_api.py::test_notification_text_inside_private_network[{service}]")


@harness.inside_private_network
@pytest.mark.parametrize("service", SERVICES)
def test_notification_text_inside_private_network(service):
    with harness.studio_on_production_names("notification-text-" + service, STUDIO_HOSTS[:1],
                                            notification_capabilities=SERVICES[service][0]) as (
                                                desktop, studio):
        studio.scenarios.append("".join(f"new Notification({json.dumps(title)}, "
                                        f"{{body: {json.dumps(body)}}});"
                                        for title, body in NOTIFICATION_TEXTS))
        app = desktop.launch(unset_target=True)
        shown = lambda: [(c["shown"]["summary"], c["shown"]["body"])
                         for c in desktop.bus_calls.entries() if c["method"] == "Notify"]
        harness.wait_until(lambda: len(shown()) == 2, what="two notifications")
        assert shown() == NOTIFICATION_TEXTS
        # The service was asked what it reads once it answered, not for every notification.
        asked = [c for c in desktop.bus_calls.entries() if c["method"] == "GetCapabilities"]
        assert len(asked) == SERVICES[service][1]
        assert app.quit() == 0


# A page without a grant sends itself to a granted origin of the studio (one that also
# stays in the window) and asks at once, while that page is still on its way: it must be
# judged as what it is.
RACING_PAGE = """<!doctype html><script>
  location.href = 'https://tarvo.studio/slow';
  window.__TARVO_SHELL__.invoke('window.set_badge_count', {count: 7}).then(
    function () { navigator.sendBeacon('/report', JSON.stringify({kind: 'race', result: 'allowed'})); },
    function (e) { navigator.sendBeacon('/report', JSON.stringify({kind: 'race', result: e.message})); });
</script>"""


@harness.needs_root
def test_a_page_cannot_borrow_the_grant_of_the_page_it_is_leaving_for():
    harness.assert_passes_in_private_network(
        "test_page_api.py::test_the_navigation_race_inside_private_network")


@harness.inside_private_network
def test_the_navigation_race_inside_private_network():
    with harness.studio_on_production_names("navigation-race", STUDIO_HOSTS) as (desktop, studio):
        studio.pages["/race/"] = RACING_PAGE  # the splash page goes to the target plus "/"
        studio.pages["/slow"] = "<!doctype html><title>slow</title>"
        studio.delays["/slow"] = 3
        app = desktop.launch(target="https://js.stripe.com/race")
        assert studio.wait_for_report("race")["result"] == "not allowed: window.set_badge_count"
        studio.wait_for_request("/slow")
        assert not [c for c in desktop.bus_calls.entries() if c["method"] == "Update"]
        assert app.quit() == 0


# ------------------------------------------------------------------ drag regions

def window_position(app, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True,
                         text=True, check=True, env=app.desktop.env()).stdout
    x, y = out.split("Position: ")[1].split(" ")[0].split(",")
    return int(x), int(y)


def test_the_splash_pages_drag_strip_moves_and_maximises_the_window(desktop):
    desktop.start_window_manager()
    app = desktop.launch(target="http://127.0.0.1:9")  # nothing answers: the splash stays
    window = app.window_id()
    before = window_position(app, window)
    # Below the menu bar, on the page's top strip: press, hold, move, release.
    subprocess.run(["xdotool", "mousemove", "--window", window, "--sync", "600", "45",
                    "mousedown", "1", "sleep", "0.5", "mousemove_relative", "--sync", "40", "30",
                    "sleep", "0.2", "mousemove_relative", "--sync", "60", "50", "sleep", "0.2",
                    "mouseup", "1"], check=True, env=desktop.env())
    harness.wait_until(lambda: window_position(app, window) != before, what="the window to move")
    moved = window_position(app, window)
    assert moved[0] > before[0] and moved[1] > before[1], (before, moved)

    # Elsewhere on the strip than where the drag left the pointer (the window moved with it).
    subprocess.run(["xdotool", "mousemove", "--window", window, "--sync", "640", "45",
                    "click", "--repeat", "2", "--delay", "100", "1"], check=True, env=desktop.env())
    harness.wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in app.window_states(window),
                       what="maximised by a double click")
    assert app.quit() == 0


# ------------------------------------------------------------------ the page's notifications

# Two notifications of one tag, the second with data; a click on the desktop's notice
# reaches the page's handler of the second.
TAGGED_NOTIFICATIONS = """
  var first = new Notification('Mezcla lista', {body: 'primera versión', tag: 'mezcla'});
  first.onshow = function () {
    var second = new Notification('Mezcla lista', {body: 'segunda versión', tag: 'mezcla',
                                                   data: {mix: 7, name: 'Tema ñ'}});
    first.onclose = function () { report('first closed'); };
    second.onshow = function () { report('shown'); };
    second.onclick = function (event) {
      report('clicked', {data: event.target.data, type: event.type});
    };
  };
"""


@harness.needs_root
def test_a_tag_replaces_its_notice_and_a_click_brings_the_hidden_window_to_the_page():
    harness.assert_passes_in_private_network(
        "test_page_api.py::test_notification_tag_and_click_inside_private_network")


@harness.inside_private_network
def test_notification_tag_and_click_inside_private_network():
    with harness.studio_on_production_names("notification-click", STUDIO_HOSTS[:1]) as (
            desktop, studio):
        desktop.start_window_manager()
        studio.scenarios.append(TAGGED_NOTIFICATIONS)
        app = desktop.launch(unset_target=True)
        studio.wait_for_report("shown")
        studio.wait_for_report("first closed")
        notify = lambda: [c for c in desktop.bus_calls.entries() if c["method"] == "Notify"]
        harness.wait_until(lambda: len(notify()) == 2, what="two Notify calls")
        first, second = notify()
        # The second takes the first one's place on the desktop, and can be clicked.
        assert second["args"][1] == first["id"]
        assert (second["args"][3], second["args"][4]) == ("Mezcla lista", "segunda versión")
        assert "default" in second["args"][5]
        assert not [c for c in desktop.bus_calls.entries() if c["method"] == "CloseNotification"]

        window = app.window_id()
        app.activate("Ocultar Tarvo Studios")
        harness.wait_until(lambda: not app.is_mapped(window), what="the window to go")
        desktop.activate_notification(first["id"])
        harness.wait_until(lambda: app.is_mapped(window), what="the window to come back")
        clicked = studio.wait_for_report("clicked")
        assert clicked == {"kind": "clicked", "data": {"mix": 7, "name": "Tema ñ"},
                           "type": "click"}
        assert app.quit() == 0
