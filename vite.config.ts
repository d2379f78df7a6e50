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
    },
  },
  test: {
    root: fileURLToPath(new URL(".", import.meta.url)),
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "jsdom",
  },
});
