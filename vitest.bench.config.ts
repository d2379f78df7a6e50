// `npm run bench`: the pages' benchmarks in Debian's chromium, over the browser tests' harness
// pages and fixtures ("benchmark …" blocks beside the tests). Each prints its median beside its
// aim; none fails on its figure.
import { defineConfig } from "vitest/config";
import { alias, browserTest } from "./vitest.browser.config";

export default defineConfig({
  resolve: { alias },
  test: {
    ...browserTest,
    include: ["src/browser-tests/mw-analytics.e2e.ts", "src/browser-tests/mw-frame.e2e.ts", "src/browser-tests/mw-library.e2e.ts"],
    env: { TESSARINE_WEB_BENCH: "1" },
    testNamePattern: /(^| )benchmark /,
    reporters: ["default", "./src/browser-tests/bench-reporter.ts"],
  },
});
