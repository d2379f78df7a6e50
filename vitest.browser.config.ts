// The pages end to end: the built overlays in Debian's chromium, served under their policy.
// Time limits leave room for a loaded two-core machine: a limit only ends a test that hangs, and
// no test measures speed (the figures are `npm run bench`, vitest.bench.config.ts).
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// A test may import a page's constants (the scanner's capture interval); they resolve as the pages do.
export const alias = [{ find: /^@tessarine\/shell\/(.*)$/, replacement: fileURLToPath(new URL("./src/shell/$1", import.meta.url)) }];

export const browserTest = {
  environment: "node",
  testTimeout: 180_000,
  hookTimeout: 240_000,
  // expect.poll waits for a page to reach a state; its deadline, not its pace, is what changes.
  expect: { poll: { timeout: 30_000, interval: 50 } },
  fileParallelism: false,
} as const;

export default defineConfig({
  resolve: { alias },
  test: {
    ...browserTest,
    include: ["src/browser-tests/**/*.e2e.ts"],
    reporters: ["default", "./src/browser-tests/summary-reporter.ts"],
  },
});
