// Tells the shell where an overlay's page draws: the boxes of its elements marked
// data-window-shape (the value "outline": only the element's border). Without a compositing
// manager the shell cuts the window to them, so that the desktop shows around the card instead
// of black. Runs beside the bridge's bootstrap (window.__tessarineWindow), or, in a page that may
// call nothing, in a world of its own with a channel that carries only this.
(function () {
  "use strict";
  var target = window.__tessarineWindow;
  if (!target && typeof qt !== "undefined" && qt.webChannelTransport && typeof QWebChannel !== "undefined") {
    target = new Promise(function (resolve) {
      new QWebChannel(qt.webChannelTransport, function (c) { resolve(c.objects.tessarineWindow || null); });
    });
  }
  if (!target) return;

  // Whether a compositing manager blends the window over the desktop, on the page's root, kept
  // up to date: without one the window is cut to its card and shows no partly transparent pixel.
  function compositing(on) { document.documentElement.setAttribute("data-compositing", on ? "true" : "false"); }
  target.then(function (w) {
    if (!w) return;
    compositing(w.compositing);
    if (w.compositingChanged) w.compositingChanged.connect(compositing);
  });

  var last = null;
  var observed = [];
  var sizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(function () { measure(); });

  // The layout box in the viewport: without transforms, so that a card measured while its entry
  // animation scales it is not cut short.
  function box(el) {
    var x = 0, y = 0;
    for (var e = el; e; e = e.offsetParent) {
      x += e.offsetLeft + (e.offsetParent ? e.offsetParent.clientLeft : 0);
      y += e.offsetTop + (e.offsetParent ? e.offsetParent.clientTop : 0);
    }
    return [x, y, el.offsetWidth, el.offsetHeight];
  }

  function pixels(text, of) {
    var v = parseFloat(text) || 0;
    return /%$/.test(text) ? of * v / 100 : v;
  }

  function measure() {
    var marked = Array.prototype.slice.call(document.querySelectorAll("[data-window-shape]"));
    // Nothing is said before the page first draws a marked element: a page without any (the
    // region picker covers a whole display) is never cut.
    if (last === null && marked.length === 0) return;
    var parts = [];
    marked.forEach(function (el) {
      if (!(el instanceof HTMLElement) || el.offsetParent === null && getComputedStyle(el).position !== "fixed") return;
      var b = box(el);
      if (b[2] <= 0 || b[3] <= 0) return;
      var style = getComputedStyle(el);
      var radius = pixels(style.borderTopLeftRadius, Math.min(b[2], b[3]));
      var ring = el.getAttribute("data-window-shape") === "outline" ? pixels(style.borderTopWidth, 0) : 0;
      parts.push(b.concat([radius, ring]));
    });
    var text = JSON.stringify(parts.slice(0, 32));
    if (sizes) {
      observed.forEach(function (el) { if (marked.indexOf(el) < 0) sizes.unobserve(el); });
      marked.forEach(function (el) { if (observed.indexOf(el) < 0) sizes.observe(el); });
      observed = marked;
    }
    if (text === last) return;
    last = text;
    target.then(function (w) { if (w) w.report(text); });
  }

  // A changed page is measured before it is next drawn: mutations are told before the frame,
  // also while the window is hidden (when the page's first card is drawn before it is shown).
  new MutationObserver(measure).observe(document.documentElement,
    { subtree: true, childList: true, attributes: true, characterData: true });
  window.addEventListener("resize", measure);
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(measure);
  measure();
})();
