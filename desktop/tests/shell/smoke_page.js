// Run by the desktop smoke test in every page (TESSARINE_TEST_SCRIPT): drives the real bridge
// and reports through console lines starting "smoke:", which the program logs in test runs.
(function () {
  "use strict";
  var label = { "/index.html": "main", "/hud.html": "hud", "/region.html": "region", "/tracker.html": "tracker" }[location.pathname];
  if (!label) return;
  var say = function (text) { console.log("smoke: " + label + " " + text); };
  var next = -1;  // negative ids: never those of the page's own transport
  var pending = {};
  var call = function (bridge, command, args) {
    return new Promise(function (resolve, reject) {
      var id = next--;
      pending[id] = { resolve: resolve, reject: reject };
      bridge.invoke(id, command, JSON.stringify(args || {}));
    });
  };
  // A call in parts of 256 KiB, as the pages' transport sends large arguments.
  var callInParts = function (bridge, command, args) {
    var text = JSON.stringify(args), size = 256 * 1024;
    return new Promise(function (resolve, reject) {
      var id = next--;
      pending[id] = { resolve: resolve, reject: reject };
      var send = function (i) {
        if (i * size >= text.length) { bridge.invokeParts(id, command); return; }
        bridge.part(id, i, text.slice(i * size, (i + 1) * size), function (kept) { if (kept) send(i + 1); else bridge.invokeParts(id, command); });
      };
      send(0);
    });
  };
  var shell = function (bridge, name, args) {
    return new Promise(function (resolve) { bridge.shell(name, JSON.stringify(args || {}), function (r) { resolve(JSON.parse(r)); }); });
  };
  if (!window.__tessarineShell) { say("no bridge"); return; }
  window.__tessarineShell.then(async function (bridge) {
    bridge.replied.connect(function (id, ok, json) {
      var p = pending[id];
      if (!p) return;
      delete pending[id];
      (ok ? p.resolve : p.reject)(JSON.parse(json));
    });
    if (label === "main") {
      // The policy forbids inline scripts: this one must not run.
      window.__inlineRan = false;
      var s = document.createElement("script");
      s.textContent = "window.__inlineRan = true;";
      // An inserted inline script runs, or is refused, while it is inserted: nothing to wait for.
      document.head.appendChild(s);
      say("inline script ran=" + window.__inlineRan);
      var version = await shell(bridge, "plugin:app|version");
      say("version " + JSON.stringify(version));
      try { say("ping ok " + JSON.stringify(await call(bridge, "ping", { name: "smoke" }))); } catch (e) { say("ping failed " + JSON.stringify(e)); }
      try { await call(bridge, "notify_test"); say("notify_test ok"); } catch (e) { say("notify_test failed " + JSON.stringify(e)); }
      // The update check goes through the bridge to the updater, off the UI thread.
      try { say("updater check answered " + JSON.stringify(await call(bridge, "plugin:updater|check"))); } catch (e) { say("updater check refused " + JSON.stringify(e)); }
      // No Windows address on this desktop, and no screen recording page on X11: a sentence.
      try { await call(bridge, "system_open_screen_recording_settings"); say("screen recording settings opened"); } catch (e) { say("screen recording settings refused " + JSON.stringify(e)); }
    } else if (label === "tracker") {
      // A call above the window's limit is refused before it is read, and the page goes on; so is
      // a message larger than one part.
      var big = { window: { app: "x", pid: 1, title: new Array(9 * 1024 * 1024).join("t") }, choice: "allow" };
      try { await callInParts(bridge, "tracking_resolve", big); say("large call ran"); } catch (e) { say("large call refused " + JSON.stringify(e)); }
      big.window.title = new Array(300 * 1024).join("t");
      try { await call(bridge, "tracking_resolve", big); say("one-piece call ran"); } catch (e) { say("one-piece call refused " + JSON.stringify(e)); }
      try { await call(bridge, "prefs_get"); say("after the large call prefs_get ok"); } catch (e) { say("after the large call prefs_get failed " + JSON.stringify(e)); }
    } else if (label === "hud") {
      try { await call(bridge, "db_clear_local_data"); say("db_clear_local_data ran"); } catch (e) { say("db_clear_local_data refused " + JSON.stringify(e)); }
    } else if (label === "region") {
      try { await call(bridge, "plugin:updater|check"); say("updater check ran"); } catch (e) { say("updater check refused " + JSON.stringify(e)); }
      var listen = await shell(bridge, "plugin:event|listen", { event: "navigate" });
      say("listen " + JSON.stringify(listen));
    }
  });
})();
