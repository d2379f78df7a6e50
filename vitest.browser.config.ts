// The pages end to end: the built overlays in Debian's chromium, served under their policy.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["src/browser-tests/**/*.e2e.ts"],
    environment: "node",
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    reporters: ["default", "./src/browser-tests/summary-reporter.ts"],
  },
});
