"""Pages calling the shell: the page interface, the notification bridge, and the access
decision, as the real web view carries them."""
import pytest

import harness

# Reports what a page without a grant gets from the shell.
UNGRANTED_PAGE_CHECKS = """
  var shell = window.__TARVO_SHELL__;
  var results = {api: typeof shell, invoke: typeof (shell && shell.invoke),
                 permissionAtStart: Notification.permission};
  var options = {title: 'old', body: 'cuerpo'};
  var made = new Notification('Mezcla lista', options);
  results.newReturnsObject = typeof made === 'object' && Object.keys(made).length === 0;
  results.optionsTitle = options.title;
  results.optionsFrozen = Object.isFrozen(options);
  try { Notification.permission = 'denied'; results.assign = 'no error'; }
  catch (error) { results.assign = error.message; }
  results.permissionAfterAssign = Notification.permission;
  shell.invoke('app.name').then(function (v) { results.appName = 'resolved ' + v; },
                                function (e) { results.appName = 'rejected ' + e.message; })
  .then(function () { return Notification.requestPermission(); })
  .then(function (v) { results.request = 'resolved ' + v; },
        function (e) { results.request = 'rejected ' + e.message; })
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
    assert checks == {
        "kind": "checks", "api": "object", "invoke": "function", "permissionAtStart": "default",
        "newReturnsObject": True, "optionsTitle": "Mezcla lista", "optionsFrozen": True,
        "assign": "Readonly property", "permissionAfterAssign": "default",
        "appName": "rejected not allowed: app.name",
        "request": "rejected not allowed: notification.request_permission",
        "unknown": "rejected not allowed: no.such_operation",
        "permissionAtEnd": "default"}
    assert notify_calls(desktop) == []
    app.quit()
