// The notification permission as the shell settles it, in every frame before the page's
// scripts. The engine's own answers need help in three places:
// - The shell never grants on request: an origin may post only when the engine's process
//   was told so as it started, and every request is refused. Where the engine still says
//   "default" (an origin outside the grant, a frame of another site inside a granted page)
//   the answer is therefore "denied", never a prompt.
// - The engine asks the embedder on every requestPermission(), and refuses without asking
//   when the call comes without a user gesture: a granted page would read "denied". The
//   answer is the permission, at once, as the web's algorithm has it (the callback too).
// - The permissions query names the top page's origin to the shell, whatever frame asks:
//   here it always follows the asking frame's Notification.permission (a granted frame
//   inside a page outside the grant, as a foreign frame inside a granted one).
// The functions keep the engine's names, lengths and places.
(function () {
  'use strict';
  var web = window.Notification;
  if (typeof web !== 'function' || typeof web.requestPermission !== 'function') return;
  var ask = web.requestPermission;
  var placeOfRequest = Object.getOwnPropertyDescriptor(web, 'requestPermission');
  var placeOfPermission = Object.getOwnPropertyDescriptor(web, 'permission');
  var Promised = window.Promise;
  var resolve = Promised.resolve.bind(Promised);
  var reject = Promised.reject.bind(Promised);
  var later = window.setTimeout.bind(window);
  var apply = Function.prototype.call.bind(Function.prototype.apply);
  var define = Object.defineProperty;
  var then = Function.prototype.call.bind(Promised.prototype.then);
  // Settled for the document's life: its process learnt it as it started.
  var said = web.permission;
  var answer = said === 'default' ? 'denied' : said;

  var settled = {
    get permission() { return answer; },
    requestPermission() {
      var callback = arguments[0];
      if (callback !== undefined && typeof callback !== 'function') {
        return apply(ask, web, arguments);  // the engine's TypeError
      }
      if (callback) later(function () { callback(answer); }, 0);
      return resolve(answer);
    }
  };
  placeOfRequest.value = settled.requestPermission;
  define(web, 'requestPermission', placeOfRequest);
  if (answer !== said && placeOfPermission) {
    if ('value' in placeOfPermission) placeOfPermission.value = answer;
    else placeOfPermission.get = Object.getOwnPropertyDescriptor(settled, 'permission').get;
    define(web, 'permission', placeOfPermission);
  }

  // A service worker's notification from the document goes the window's way, like any
  // other of the page's: the engine would post it through its own notification service,
  // past the shell (its name, its reading of markup, no bound).
  var Registration = window.ServiceWorkerRegistration;
  if (typeof Registration === 'function' && Registration.prototype.showNotification) {
    var placeOfShow = Object.getOwnPropertyDescriptor(Registration.prototype, 'showNotification');
    var placeOfList = Object.getOwnPropertyDescriptor(Registration.prototype, 'getNotifications');
    var list = placeOfList && placeOfList.value;
    var scopeOf = Function.prototype.call.bind(
        Object.getOwnPropertyDescriptor(Registration.prototype, 'scope').get);
    var Refusal = window.TypeError;
    // Shown and not yet closed, for getNotifications(): [scope, tag, notification].
    var open = [];
    var shows = {
      showNotification(title) {
        var options = arguments[1];
        var scope;
        try { scope = scopeOf(this); } catch (error) { return reject(error); }  // as a promise
        if (answer !== 'granted') {
          return reject(new Refusal('notifications are not allowed here'));
        }
        return new Promised(function (done, failed) {
          var made = new web(title, options);
          var entry = [scope, made.tag, made];
          made.addEventListener('show', function () { open.push(entry); done(); });
          made.addEventListener('close', function () {
            var at = open.indexOf(entry);
            if (at >= 0) open.splice(at, 1);
          });
          made.addEventListener('error', function () {
            failed(new Refusal('the notification could not be shown'));
          });
        });
      },
      getNotifications() {
        var filter = arguments[0];
        var scope;
        try { scope = scopeOf(this); } catch (error) { return reject(error); }
        var tag = filter && filter.tag !== undefined ? String(filter.tag) : '';
        var theirs = apply(list, this, arguments);
        return then(theirs, function (engines) {
          var ours = open.filter(function (entry) {
            return entry[0] === scope && (tag === '' || entry[1] === tag);
          }).map(function (entry) { return entry[2]; });
          return engines.concat(ours);
        });
      }
    };
    placeOfShow.value = shows.showNotification;
    define(Registration.prototype, 'showNotification', placeOfShow);
    if (list) {
      placeOfList.value = shows.getNotifications;
      define(Registration.prototype, 'getNotifications', placeOfList);
    }
  }

  var Permissions = window.Permissions;
  if (typeof Permissions !== 'function' || !Permissions.prototype.query) return;
  var query = Permissions.prototype.query;
  var placeOfQuery = Object.getOwnPropertyDescriptor(Permissions.prototype, 'query');
  var asked = {
    query(descriptor) {
      var pending = apply(query, this, arguments);
      var name;
      try { name = descriptor && descriptor.name; } catch (e) { return pending; }
      if (name !== 'notifications') return pending;
      return then(pending, function (status) {
        // Always this frame's own answer: the engine's may be the top page's, either way.
        define(status, 'state', {get: function () { return answer; }, configurable: true});
        return status;
      });
    }
  };
  placeOfQuery.value = asked.query;
  define(Permissions.prototype, 'query', placeOfQuery);
})();
