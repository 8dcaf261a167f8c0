// Tells the shell when the top document paints no background of its own and writes in dark
// text, as a server's plain error page does: the window then shows it on the web's usual
// white canvas instead of its own dark one, where that text could not be read. Pages with a
// background of their own keep the dark canvas, so that nothing flashes white while they
// load; so do those the engine writes in light text (a plain-text answer, in the dark
// theme), and every page with a style sheet: an application that styles itself (the
// studio's own, whose dark background may sit on an inner element) is never turned white.
// Runs in the shell's own script world.
(function () {
  'use strict';
  var handler = window.webkit.messageHandlers.tarvoCanvas;

  function paintsNothing(element) {
    if (!element) return true;
    var style = getComputedStyle(element);
    var color = style.backgroundColor;
    return style.backgroundImage === 'none' &&
           (color === 'transparent' || /^rgba\(.*,\s*0\)$/.test(color));
  }

  function writesDark(element) {
    var rgb = getComputedStyle(element).color.match(/[\d.]+/g);
    return rgb !== null && 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] < 128;
  }

  function judge() {
    var root = document.documentElement;
    if (document.styleSheets.length > 0) return;
    if (root && paintsNothing(root) && paintsNothing(document.body) &&
        writesDark(document.body || root)) {
      handler.postMessage('plain');
    }
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', judge, {once: true});
  } else {
    judge();
  }
})();
