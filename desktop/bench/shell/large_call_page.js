// The large-call benchmark's page script (TESSARINE_TEST_SCRIPT): the main window times `ping`
// through the real bridge, one every 10 ms, first alone, then while the tracking card's page
// sends the largest call its window admits, back to back; one console line with both.
(function () {
  "use strict";
  var label = { "/index.html": "main", "/tracker.html": "tracker" }[location.pathname];
  if (!label || !window.__tessarineShell) return;
  var channel = new BroadcastChannel("tessarine-large-call-bench");
  window.__tessarineShell.then(async function (bridge) {
    var next = -1;  // negative ids: never those of the page's own transport
    var pending = {};
    bridge.replied.connect(function (id, ok, json) {
      var p = pending[id];
      if (p) { delete pending[id]; p({ ok: ok, json: json }); }
    });
    var call = function (command, argsJson) {
      return new Promise(function (resolve) {
        var id = next--;
        pending[id] = resolve;
        bridge.invoke(id, command, argsJson);
      });
    };
    // As the pages' transport sends large arguments: parts of 256 KiB, each after the one before.
    var callInParts = function (command, text) {
      var size = 256 * 1024;
      return new Promise(function (resolve) {
        var id = next--;
        pending[id] = resolve;
        var send = function (i) {
          if (i * size >= text.length) { bridge.invokeParts(id, command); return; }
          bridge.part(id, i, text.slice(i * size, (i + 1) * size), function (kept) { if (kept) send(i + 1); else bridge.invokeParts(id, command); });
        };
        send(0);
      });
    };
    if (label === "tracker") {
      // The window's limit is 8 MiB of arguments: {"pad":"..."} exactly that long.
      var limit = 8 * 1024 * 1024;
      var args = "{\"pad\":\"" + new Array(limit - 10 + 1).join("p") + "\"}";
      var running = false, sent = 0, refused = 0;
      channel.onmessage = async function (e) {
        if (e.data === "stop") { running = false; return; }
        if (e.data !== "start" || running) return;
        running = true;
        while (running) {
          var r = await callInParts("media_capture_state", args);
          sent++;
          if (r.json.indexOf("too large") >= 0) refused++;
        }
        channel.postMessage({ sent: sent, refused: refused, chars: args.length });
      };
      return;
    }
    var ping = async function () { var t0 = performance.now(); await call("ping", "{\"name\":\"bench\"}"); return performance.now() - t0; };
    // One ping every 10 ms, as a page that calls now and then: 1,000 of them over about 10 s.
    var series = async function (n) {
      var times = [];
      for (var i = 0; i < n; i++) {
        times.push(await ping());
        await new Promise(function (r) { setTimeout(r, 10); });
      }
      times.sort(function (a, b) { return a - b; });
      var at = function (q) { return times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(2); };
      return "p50=" + at(0.5) + " p99=" + at(0.99) + " max=" + at(1);
    };
    await new Promise(function (r) { setTimeout(r, 3000); });  // the other pages load
    for (var w = 0; w < 100; w++) await ping();
    var quiet = await series(1000);
    channel.postMessage("start");
    await new Promise(function (r) { setTimeout(r, 1000); });
    var loaded = await series(1000);
    var report = new Promise(function (resolve) { channel.onmessage = function (e) { resolve(e.data); }; });
    channel.postMessage("stop");
    var tracker = await report;
    console.log("bench: main ping round trip ms alone " + quiet + "; while the tracker sends " + tracker.chars +
                "-character calls " + loaded + " (" + tracker.sent + " large calls, " + tracker.refused + " refused)");
  });
})();
