// The notification functions of the shell's page interface, on the web's Notification,
// which the engine gives every page (the shell answers its permission questions and posts
// what it shows).
(function () {
  'use strict';
  var shell = window.__TARVO_SHELL__;
  if (!shell || shell.notification) return;
  var invoke = shell.invoke;
  var Web = window.Notification;

  function unsupported(operation) {
    return function (args) { return invoke(operation, args); };
  }

  shell.notification = Object.freeze({
    // A text is the title; options carry their own (none: the application's name).
    sendNotification: function (titleOrOptions) {
      if (typeof titleOrOptions === 'string') return new Web(titleOrOptions);
      var options = titleOrOptions || {};
      // The web's Notification has no sound, and keeps its icon to itself: those go the
      // shell's own way, which posts them.
      if (options.sound !== undefined || options.icon !== undefined) {
        return invoke('notification.notify', {options: options});
      }
      return new Web(options.title === undefined ? '' : String(options.title), options);
    },
    requestPermission: function () { return Web.requestPermission(); },
    isPermissionGranted: function () { return Promise.resolve(Web.permission === 'granted'); },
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
})();
