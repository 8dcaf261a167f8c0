// The engine asks the embedder on every requestPermission() even where its answer is
// settled (granted from the start, or refused), and refuses without asking when the call
// comes without a user gesture: a granted page would read "denied". Where the permission
// is settled the answer is that permission, at once, as the web's algorithm has it (the
// callback too); where it is not, the engine asks. In every frame, before the page's
// scripts; the function keeps the engine's name, length and place.
(function () {
  'use strict';
  var web = window.Notification;
  if (typeof web !== 'function' || typeof web.requestPermission !== 'function') return;
  var ask = web.requestPermission;
  var place = Object.getOwnPropertyDescriptor(web, 'requestPermission');
  var resolve = Promise.resolve.bind(Promise);
  var later = window.setTimeout.bind(window);
  var apply = Function.prototype.call.bind(Function.prototype.apply);
  var settled = {
    requestPermission() {
      var callback = arguments[0];
      var permission = web.permission;
      if (permission === 'default' || (callback !== undefined && typeof callback !== 'function')) {
        return apply(ask, web, arguments);
      }
      if (callback) later(function () { callback(permission); }, 0);
      return resolve(permission);
    }
  }.requestPermission;
  place.value = settled;
  Object.defineProperty(web, 'requestPermission', place);
})();
