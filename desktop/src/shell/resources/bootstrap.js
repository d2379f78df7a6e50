// Connects the page to its bridge object over QWebChannel; the shell module's transport waits
// for window.__tessarineShell. An overlay's page also finds its window's side there
// (window.__tessarineWindow, null for other pages): where the page draws (window_shape.js).
(function () {
  "use strict";
  if (window.__tessarineShell || typeof qt === "undefined" || !qt.webChannelTransport) return;
  var channel = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, resolve);
  });
  window.__tessarineShell = channel.then(function (c) { return c.objects.tessarine; });
  window.__tessarineWindow = channel.then(function (c) { return c.objects.tessarineWindow || null; });
})();
