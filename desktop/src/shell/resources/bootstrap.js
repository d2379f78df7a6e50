// Connects the page to its bridge object over QWebChannel; the shell module's transport waits
// for window.__tessarineShell.
(function () {
  "use strict";
  if (window.__tessarineShell || typeof qt === "undefined" || !qt.webChannelTransport) return;
  window.__tessarineShell = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      resolve(channel.objects.tessarine);
    });
  });
})();
