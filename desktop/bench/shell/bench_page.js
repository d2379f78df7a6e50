// The bridge benchmark's page script (TESSARINE_TEST_SCRIPT): 1,000 sequential `ping` calls from
// the main window through the real QWebChannel bridge, reported as one console line.
(function () {
  "use strict";
  if (location.pathname !== "/index.html" || !window.__tessarineShell) return;
  window.__tessarineShell.then(async function (bridge) {
    var next = -1;
    var pending = {};
    bridge.replied.connect(function (id, ok, json) {
      var p = pending[id];
      if (p) { delete pending[id]; p(JSON.parse(json)); }
    });
    var ping = function () {
      return new Promise(function (resolve) {
        var id = next--;
        pending[id] = resolve;
        bridge.invoke(id, "ping", "{\"name\":\"bench\"}");
      });
    };
    for (var w = 0; w < 100; w++) await ping();  // warm-up
    var times = [];
    for (var i = 0; i < 1000; i++) {
      var t0 = performance.now();
      await ping();
      times.push(performance.now() - t0);
    }
    times.sort(function (a, b) { return a - b; });
    var at = function (q) { return times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(3); };
    console.log("bench: ping round trip ms p50=" + at(0.5) + " p99=" + at(0.99) + " max=" + at(1));
  });
})();
