// The scripted bridge of the browser tests, injected before a page's own scripts. It publishes a
// memory transport where the pages look for an injected bridge, and records policy violations.

import { MemoryTransport, type CommandScript, type ScriptedReply } from "../shell/memory-transport";

interface TestWindow {
  __TESSARINE_TEST_SCRIPT__?: CommandScript;
  /** How every command the script does not name answers. */
  __TESSARINE_TEST_REST__?: ScriptedReply;
  __bridge?: MemoryTransport;
  __violations?: string[];
}

const w = window as unknown as TestWindow & Window;
const bridge = new MemoryTransport(w.__TESSARINE_TEST_SCRIPT__ ?? {}, w.__TESSARINE_TEST_REST__);
const violations: string[] = [];
w.__bridge = bridge;
w.__violations = violations;
w.__TESSARINE_SHELL__ = bridge;
document.addEventListener("securitypolicyviolation", (e) => {
  violations.push(`${e.violatedDirective} ${e.blockedURI}`);
});
