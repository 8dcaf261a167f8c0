// Files dropped on the page from another program, handed to the page as the web's own drop.
// The engine gives such drops no files, so the shell takes them before the engine and
// calls tarvoDeliverDrop here, in its own script world (out of the page's reach), top frame
// only. A hidden file input asks the engine for the files with a one-time token as its
// accept type; the shell answers that request alone with the dropped paths, so the files
// are the engine's own File objects, read from disk as the page reads them.
var tarvoDeliverDrop = (function () {
  'use strict';
  // Nothing is delivered into frames: their documents are not the page the shell judged.
  var FRAMES = ['IFRAME', 'FRAME', 'OBJECT', 'EMBED'];

  function drop(target, transfer, x, y) {
    function fire(type) {
      return target.dispatchEvent(new DragEvent(type, {
        bubbles: true, cancelable: true, composed: true, view: window,
        dataTransfer: transfer, clientX: x, clientY: y}));
    }
    // As a drag that enters the element and is let go there: the drop happens only when
    // the element accepts the drag by cancelling dragover.
    fire('dragenter');
    if (fire('dragover')) fire('dragleave');
    else fire('drop');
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

  function deliver(files, x, y) {
    var target = document.elementFromPoint(x, y);
    if (!target || FRAMES.indexOf(target.tagName) >= 0) return;
    var transfer = new DataTransfer();
    for (var i = 0; i < files.length; i++) transfer.items.add(files[i]);
    // A file field takes a drop as a choice of files, as it does from the engine.
    if (target instanceof HTMLInputElement && target.type === 'file') {
      if (!target.disabled) choose(target, transfer);
      return;
    }
    drop(target, transfer, x, y);
  }

  return function (token, x, y) {
    var input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.accept = token;
    input.addEventListener('change', function () { deliver(input.files, x, y); });
    input.click();
  };
})();
