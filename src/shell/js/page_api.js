// The shell's page interface, window.__TARVO_SHELL__, in every top-frame document before
// the page's own scripts: invoke(operation, args) asks the shell and answers a promise.
// Whether a call succeeds is the shell's decision, made on who really asks.
(function () {
  'use strict';
  if (window.__TARVO_SHELL__) return;
  var pending = new Map();
  var nextId = 1;
  var dispatch = document.dispatchEvent.bind(document);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  // Requests wait until the bridge has said it listens: the scripts of a new document
  // start in no fixed order.
  var waiting = [];
  document.addEventListener('tarvo:ready', function () {
    if (!waiting) return;
    var queued = waiting;
    waiting = null;
    queued.forEach(dispatch);
  });
  function send(detail) {
    var event = new CustomEvent('tarvo:request', {detail: detail});
    if (waiting) waiting.push(event);
    else dispatch(event);
  }

  document.addEventListener('tarvo:reply', function (event) {
    var answer;
    try {
      answer = parse(event.detail);
    } catch (error) {
      return;
    }
    var call = pending.get(answer && answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(new Error(answer.error));
  });

  function invoke(operation, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var detail;
      try {
        detail = stringify({id: id, op: String(operation), args: args === undefined ? {} : args});
      } catch (error) {
        reject(new Error('the arguments cannot be sent: ' + error.message));
        return;
      }
      pending.set(id, {resolve: resolve, reject: reject});
      send(detail);
    });
  }

  document.dispatchEvent(new CustomEvent('tarvo:hello'));

  var shell = {invoke: invoke};
  Object.defineProperty(window, '__TARVO_SHELL__', {value: shell, enumerable: false});

  // Drag regions: pressing the primary button and moving moves the window; a double click
  // toggles maximise. The move starts only once the pointer moves, so that a click stays
  // a click and the second click of a double click reaches the page.
  var pressedInRegion = false;
  document.addEventListener('mousedown', function (event) {
    pressedInRegion = false;
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest('[data-tarvo-drag-region]')) return;
    if (event.detail === 2) {
      invoke('window.drag_region_toggle_maximize').catch(function () {});
    } else {
      pressedInRegion = true;
    }
  });
  document.addEventListener('mousemove', function (event) {
    if (!pressedInRegion) return;
    pressedInRegion = false;
    if ((event.buttons & 1) === 0) return;
    invoke('window.start_dragging').catch(function () {});
  });
  document.addEventListener('mouseup', function () { pressedInRegion = false; });
})();
