// The shell's end of the page channel. It runs in a script world of its own, which page
// script cannot see or change, and only in the top frame: a request reaches the shell
// only from here, together with the address of the document that sent it.
(function () {
  'use strict';
  var LIMIT = 1024 * 1024;  // UTF-8 bytes of one request; a larger one is refused unread
  var encoder = new TextEncoder();

  function tooLarge(text) {
    // A character takes at least one byte and at most three (surrogate pairs four for two).
    if (text.length > LIMIT) return true;
    return text.length * 3 > LIMIT && encoder.encode(text).length > LIMIT;
  }
  var handler = window.webkit.messageHandlers.tarvo;

  function reply(id, ok, payload) {
    var answer = ok ? {id: id, ok: true, value: payload} : {id: id, ok: false, error: payload};
    document.dispatchEvent(new CustomEvent('tarvo:reply', {detail: JSON.stringify(answer)}));
  }

  // The page interface may start before or after this script: each tells the other.
  function announce() { document.dispatchEvent(new CustomEvent('tarvo:ready')); }
  document.addEventListener('tarvo:hello', announce);

  document.addEventListener('tarvo:request', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var id = null;
    if (tooLarge(detail)) {
      var head = /^\{"id":(\d+),/.exec(detail.slice(0, 32));
      if (head) reply(Number(head[1]), false, 'the request is larger than 1 MiB');
      return;
    }
    try {
      id = JSON.parse(detail).id;
    } catch (error) {
      return;  // not one of the page interface's requests: nobody to answer
    }
    handler.postMessage(JSON.stringify({document: location.href, request: detail})).then(
      function (answer) { reply(id, true, JSON.parse(answer)); },
      function (error) { reply(id, false, String(error && error.message || error)); });
  });
  announce();

  // Links marked for download. The engine starts each as a navigation of the page, and a
  // newer navigation cancels one not yet decided, so of several links clicked at once
  // ("download all") only the last would be saved: the shell starts each itself instead.
  // Only what the engine would download is taken: a link of this page's own origin, or a
  // blob or data link, clicked with no modifier and not cancelled by the page before the
  // click reached the window. A link elsewhere is followed as a link, as by the engine.
  // Blob and data links are read at once, while their data is there (a page may revoke its
  // blob URL right after the click), and go as a blob URL of this world's own, let go once
  // the download has ended (the shell answers then).
  var downloads = window.webkit.messageHandlers.tarvoDownload;

  function linkOf(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if ((node.localName === 'a' || node.localName === 'area') && node.hasAttribute &&
          node.hasAttribute('href')) {
        return node;
      }
    }
    return null;
  }

  function requestDownload(url, name) {
    return downloads.postMessage(JSON.stringify({document: location.href, url: url, name: name}));
  }

  // Only on the user's behalf: a page that clicks links on its own, with no click or key
  // press of the user's shortly before, gets what the engine alone gives. The engine keeps
  // the activation where page script cannot touch it; the shell checks the user's input
  // again on its side, and bounds how many links one input may have saved.
  function userActive(event) {
    var activation = navigator.userActivation;
    return activation ? activation.isActive : event.isTrusted;
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.ctrlKey || event.shiftKey ||
        event.altKey || event.metaKey || !userActive(event)) {
      return;
    }
    var link = linkOf(event);
    if (!link || !link.hasAttribute('download')) return;
    var target;
    try {
      target = new URL(link.href);
    } catch (error) {
      return;
    }
    var name = link.getAttribute('download');
    var web = target.protocol === 'http:' || target.protocol === 'https:';
    var data = target.protocol === 'data:' ||
        (target.protocol === 'blob:' && target.origin === location.origin);
    if (web && target.origin === location.origin) {
      requestDownload(target.href, name).catch(function () {});
    } else if (data) {
      // The data is copied into a blob of this world's own, which the page cannot revoke.
      // The shell's download reaches the engine's network process by another way than
      // this page's requests: an answer to this page's own request for the new blob shows
      // that it is known there before the shell asks for it.
      var own = null;
      var release = function () { if (own) URL.revokeObjectURL(own); };
      fetch(target.href).then(function (response) {
        return response.arrayBuffer();
      }).then(function (bytes) {
        own = URL.createObjectURL(new Blob([bytes]));
        return fetch(own);
      }).then(function (response) {
        if (response.body) response.body.cancel();
        return requestDownload(own, name);
      }).then(release, release);
    } else {
      return;
    }
    event.preventDefault();
  });
})();
