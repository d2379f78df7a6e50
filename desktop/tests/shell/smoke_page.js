// Run by the desktop smoke test in every page (TESSARINE_TEST_SCRIPT): drives the real bridge
// and reports through console lines starting "smoke:", which the program logs in test runs.
(function () {
  "use strict";
  var label = { "/index.html": "main", "/hud.html": "hud", "/region.html": "region" }[location.pathname];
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
    } else if (label === "hud") {
      try { await call(bridge, "db_clear_local_data"); say("db_clear_local_data ran"); } catch (e) { say("db_clear_local_data refused " + JSON.stringify(e)); }
    } else if (label === "region") {
      try { await call(bridge, "plugin:updater|check"); say("updater check ran"); } catch (e) { say("updater check refused " + JSON.stringify(e)); }
      var listen = await shell(bridge, "plugin:event|listen", { event: "navigate" });
      say("listen " + JSON.stringify(listen));
    }
  });
})();
