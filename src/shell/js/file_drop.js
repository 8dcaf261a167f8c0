// Files dragged over the page from another program, handed to the page as the web's own
// drag events. The engine gives such drags no files, so the shell takes them from the
// engine and calls the functions here, in its own script world (out of the page's reach),
// top frame only. A hidden file input asks the engine for the files with a one-time token
// as its accept type; the shell answers that request alone with the dragged paths, so the
// files are the engine's own File objects, read from disk as the page reads them.
var tarvoDragEnter, tarvoDragOver, tarvoDragLeave, tarvoDrop;
(function () {
  'use strict';
  // Nothing is delivered into frames: their documents are not the page the shell judged.
  var FRAMES = ['IFRAME', 'FRAME', 'OBJECT', 'EMBED'];
  // The drag now over the page: its DataTransfer (once the files have come), the element
  // it is over and where the pointer last was.
  var drag = null;

  function fire(state, target, type, x, y) {
    return target.dispatchEvent(new DragEvent(type, {
      bubbles: true, cancelable: true, composed: true, view: window,
      dataTransfer: state.transfer, clientX: x, clientY: y}));
  }

  // Moves the drag to the element under (x, y), leaving the one it was over; returns the
  // element, or null over a frame or outside the page.
  function enter(state, x, y) {
    var target = document.elementFromPoint(x, y);
    if (target && FRAMES.indexOf(target.tagName) >= 0) target = null;
    if (target !== state.target) {
      if (state.target) fire(state, state.target, 'dragleave', x, y);
      state.target = target;
      if (target) fire(state, target, 'dragenter', x, y);
    }
    return target;
  }

  function hover() {
    if (!drag.transfer || drag.dropped) return;
    var target = enter(drag, drag.x, drag.y);
    if (target) fire(drag, target, 'dragover', drag.x, drag.y);
  }

  function choose(input, transfer) {
    if (!input.multiple && transfer.files.length > 1) {
      var first = new DataTransfer();
      first.items.add(transfer.files[0]);
      transfer = first;
    }
    input.files = transfer.files;
    input.dispatchEvent(new Event('input', {bubbles: true, composed: true}));
    input.dispatchEvent(new Event('change', {bubbles: true}));
  }

  tarvoDragEnter = function (token, uris) {
    var current = drag = {transfer: null, target: null, x: 0, y: 0, dropped: false};
    current.ready = new Promise(function (resolve) {
      var input = document.createElement('input');
      input.type = 'file';
      input.multiple = true;
      input.accept = token;
      input.addEventListener('change', function () {
        var transfer = new DataTransfer();
        for (var i = 0; i < input.files.length; i++) transfer.items.add(input.files[i]);
        // The links dragged with the files, as their own uri-list.
        if (uris.length) transfer.setData('text/uri-list', uris.join('\r\n'));
        current.transfer = transfer;
        if (drag === current) hover();
        resolve();
      });
      input.addEventListener('cancel', function () { resolve(); });
      input.click();
    });
  };

  tarvoDragOver = function (x, y) {
    if (!drag) return;
    drag.x = x;
    drag.y = y;
    hover();
  };

  tarvoDragLeave = function () {
    if (drag && drag.target && drag.transfer) fire(drag, drag.target, 'dragleave', drag.x, drag.y);
    drag = null;
  };

  // Whether an element took the drop: one that accepts the drag by cancelling dragover,
  // or a file field, which takes the files as a choice, as it does from the engine.
  tarvoDrop = function (x, y) {
    var current = drag;
    if (!current) return Promise.resolve(false);
    current.dropped = true;
    return current.ready.then(function () {
      if (drag === current) drag = null;
      if (!current.transfer) return false;
      var target = enter(current, x, y);
      if (!target) return false;
      if (target instanceof HTMLInputElement && target.type === 'file') {
        if (!target.disabled) choose(target, current.transfer);
        return !target.disabled;
      }
      var refused = fire(current, target, 'dragover', x, y);
      fire(current, target, refused ? 'dragleave' : 'drop', x, y);
      return !refused;
    });
  };
})();
