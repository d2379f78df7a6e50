import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const src = fileURLToPath(new URL("./src", import.meta.url));
const shell = `${src}/shell`;
const pages = ["index", "tracker", "hud", "assess", "region", "regionframe"];

export default defineConfig({
  root: src,
  base: "./",
  publicDir: false,
  resolve: {
    alias: [{ find: /^@tessarine\/shell\/(.*)$/, replacement: `${shell}/$1` }],
  },
  esbuild: { jsx: "automatic" },
  build: {
    outDir: fileURLToPath(new URL("./dist", import.meta.url)),
    emptyOutDir: true,
    // Everything is a file of the page's own origin: the policy admits no data: fonts or scripts.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: Object.fromEntries(pages.map((p) => [p, `${src}/${p}.html`])),
      onwarn(warning, warn) {
        // lucide-react marks its modules "use client", which means nothing outside a server framework.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE" && warning.message.includes('"use client"')) return;
        warn(warning);
      },
    },
  },
  test: {
    root: fileURLToPath(new URL(".", import.meta.url)),
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "jsdom",
    // Limits for a test that hangs, sized for a loaded two-core machine; no test measures speed.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    expect: { poll: { timeout: 15_000 } },
    setupFiles: ["src/test-support/setup.ts"],
  },
});
