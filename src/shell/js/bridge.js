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
})();
