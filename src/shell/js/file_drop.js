// Files dragged over the page from another program, handed to the page as the web's own
// drag events. The engine gives such drags no files, so the shell takes them from the
// engine and calls the functions here, in its own script world (out of the page's reach),
// top frame only. While the drag hovers, the page's DataTransfer holds stand-ins: empty
// files with the dragged files' names and types, so that it lists "Files" (the engine
// lists it only when it holds files) and no byte of the files can be read. The files come
// when the drag is let go: a hidden file input asks the engine for them with a one-time
// token as its accept type, the shell answers that request alone with the dragged paths,
// and the engine's own File objects, read from disk as the page reads them, go to the page
// only in the drop event of an element that accepted the drop.
var tarvoDragEnter, tarvoDragOver, tarvoDragLeave, tarvoDrop;
(function () {
  'use strict';
  // Nothing is delivered into frames: their documents are not the page the shell judged.
  var FRAMES = ['IFRAME', 'FRAME', 'OBJECT', 'EMBED'];
  // The drag now over the page: the stand-ins' DataTransfer, the links dragged with the
  // files, the element it is over and where the pointer last was.
  var drag = null;

  function fire(transfer, target, type, x, y) {
    return target.dispatchEvent(new DragEvent(type, {
      bubbles: true, cancelable: true, composed: true, view: window,
      dataTransfer: transfer, clientX: x, clientY: y}));
  }

  // Moves the drag to the element under (x, y), leaving the one it was over; returns the
  // element, or null over a frame or outside the page.
  function enter(state, x, y) {
    var target = document.elementFromPoint(x, y);
    if (target && FRAMES.indexOf(target.tagName) >= 0) target = null;
    if (target !== state.target) {
      if (state.target) fire(state.hover, state.target, 'dragleave', x, y);
      state.target = target;
      if (target) fire(state.hover, target, 'dragenter', x, y);
    }
    return target;
  }

  // files: File objects, or {name, type} for stand-ins; the links go as their own uri-list.
  function transferOf(files, uris) {
    var transfer = new DataTransfer();
    for (var i = 0; i < files.length; i++) {
      var file = files[i];
      transfer.items.add(file instanceof File ? file : new File([], file.name, {type: file.type}));
    }
    if (uris.length) transfer.setData('text/uri-list', uris.join('\r\n'));
    return transfer;
  }

  // The dragged files from the engine's file chooser: a FileList, or null when the shell
  // gives none (the page is no longer one it may give them to).
  function dragged(token) {
    return new Promise(function (resolve) {
      var input = document.createElement('input');
      input.type = 'file';
      input.multiple = true;
      input.accept = token;
      input.addEventListener('change', function () { resolve(input.files); });
      input.addEventListener('cancel', function () { resolve(null); });
      input.click();
    });
  }

  function choose(input, files) {
    if (!input.multiple && files.length > 1) files = transferOf([files[0]], []).files;
    input.files = files;
    input.dispatchEvent(new Event('input', {bubbles: true, composed: true}));
    input.dispatchEvent(new Event('change', {bubbles: true}));
  }

  // Nothing of a drag stays in a DataTransfer the page may have kept once it is over.
  function end(state) {
    state.hover.items.clear();
  }

  // names: the dragged files' names, percent-encoded; types: their MIME types.
  tarvoDragEnter = function (names, types, uris) {
    var files = names.map(function (name, i) { return {name: decodeURIComponent(name), type: types[i]}; });
    drag = {hover: transferOf(files, uris), uris: uris, target: null, x: 0, y: 0};
  };

  // The page's handlers of a moving drag run in a task of their own, queued through a
  // message channel: the shell's calls run with a user gesture that the engine lends them
  // (so that its file chooser opens), and a drag passing over the window is no gesture of
  // the user's on the page. The engine hands that gesture on to timers and animation
  // frames queued under it, but not to a message port's messages.
  var later = [];
  var channel = new MessageChannel();
  channel.port1.onmessage = function () { later.shift()(); };
  function soon(then) {
    later.push(then);
    channel.port2.postMessage(null);
  }

  tarvoDragOver = function (x, y) {
    var current = drag;
    if (!current) return;
    current.x = x;
    current.y = y;
    soon(function () {
      if (drag !== current) return;  // it has left or been let go since
      var target = enter(current, x, y);
      if (target) fire(current.hover, target, 'dragover', x, y);
    });
  };

  tarvoDragLeave = function () {
    var current = drag;
    if (!current) return;
    drag = null;
    soon(function () {
      if (current.target) fire(current.hover, current.target, 'dragleave', current.x, current.y);
      end(current);
    });
  };

  // Whether an element took the drop: one that accepts the drag by cancelling dragover,
  // or a file field, which takes the files as a choice, as it does from the engine. The
  // files are fetched first, so that the last dragover and the drop follow each other as
  // in a browser, in the task that brings the files; until an element accepts, they stay
  // in this script world.
  tarvoDrop = function (token, x, y) {
    var current = drag;
    if (!current) return Promise.resolve(false);
    drag = null;
    return dragged(token).then(function (files) {
      var target = enter(current, x, y);
      var taken = false;
      if (target && !files) {
        fire(current.hover, target, 'dragleave', x, y);
      } else if (target instanceof HTMLInputElement && target.type === 'file') {
        taken = !target.disabled;
        if (taken) choose(target, files);
      } else if (target) {
        taken = !fire(current.hover, target, 'dragover', x, y);
        if (taken) fire(transferOf(files, current.uris), target, 'drop', x, y);
        else fire(current.hover, target, 'dragleave', x, y);
      }
      end(current);
      return taken;
    });
  };
})();
