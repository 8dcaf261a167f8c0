// The web's Notification object, shown as the desktop's notifications through the shell.
// handed: the shell's answer to the permission query for one document address, written in
// by the shell before the document starts ({url, granted}), or null.
(function (handed) {
  'use strict';
  var shell = window.__TARVO_SHELL__;
  if (!shell || shell.notification) return;
  var invoke = shell.invoke;
  var permission = 'default';
  var updating = false;

  function setPermission(value) {
    updating = true;
    try {
      Notification.permission = value;
    } finally {
      updating = false;
    }
  }

  function Notification(title, options) {
    var request = options !== null && typeof options === 'object' ? options : {};
    // Options frozen already cannot take the title: a copy of them does.
    if (Object.isFrozen(request)) request = Object.assign({}, request);
    request.title = title;
    Object.freeze(request);
    invoke('notification.notify', {options: request}).catch(function () {});
  }

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: function () { return permission; },
    set: function (value) {
      if (!updating) throw new Error('Readonly property');
      permission = value;
    }
  });

  Notification.requestPermission = function () {
    return invoke('notification.request_permission').then(function (answer) {
      setPermission(answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer);
      return answer;
    });
  };

  Object.defineProperty(window, 'Notification', {value: Notification, writable: true,
                                                 configurable: true});

  function unsupported(operation) {
    return function (args) { return invoke(operation, args); };
  }

  shell.notification = Object.freeze({
    sendNotification: function (titleOrOptions) {
      if (typeof titleOrOptions === 'string') Notification(titleOrOptions);
      else Notification(titleOrOptions && titleOrOptions.title, titleOrOptions);
    },
    requestPermission: function () { return Notification.requestPermission(); },
    isPermissionGranted: function () {
      if (Notification.permission !== 'default') {
        return Promise.resolve(Notification.permission === 'granted');
      }
      return invoke('notification.is_permission_granted');
    },
    pending: unsupported('notification.pending'),
    active: unsupported('notification.active'),
    cancel: unsupported('notification.cancel'),
    removeActive: unsupported('notification.remove_active'),
    registerActionTypes: unsupported('notification.register_action_types'),
    channels: unsupported('notification.list_channels'),
    createChannel: unsupported('notification.create_channel'),
    removeChannel: unsupported('notification.delete_channel'),
    onNotificationReceived: unsupported('notification.register_listener'),
    onAction: unsupported('notification.register_listener')
  });
  Object.freeze(shell);

  // The initial permission, as the shell answers for this page; a page without a grant
  // keeps "default". The shell's answer for this very address came with the script: it is
  // written in a later task, as an answer would arrive, never while this script runs. Any
  // other document (one the shell had not judged yet) asks.
  if (handed !== null && handed.url === location.href) {
    if (handed.granted === true) setTimeout(function () { setPermission('granted'); }, 0);
    return;
  }
  invoke('notification.is_permission_granted').then(function (granted) {
    setPermission(granted === true ? 'granted' : granted === false ? 'denied' : 'default');
  }, function () {});
})(/*handed*/null);
