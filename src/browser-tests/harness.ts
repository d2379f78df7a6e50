// What the browser tests share: the scripted bridge as one script, the build of a test's own
// harness page (one tab mounted alone), and the headless browser.

import { fileURLToPath } from "node:url";
import { build as esbuild } from "esbuild";
import { build as viteBuild, type LogLevel } from "vite";
import { chromium, type Browser } from "playwright-core";

export const ROOT = fileURLToPath(new URL("../../", import.meta.url));
export const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

/** The scripted bridge (bridge-entry.ts) bundled as one script for a page to run before its own. */
export async function bundleBridge(): Promise<string> {
  const bundle = await esbuild({
    entryPoints: [fileURLToPath(new URL("./bridge-entry.ts", import.meta.url))],
    bundle: true,
    format: "iife",
    write: false,
    target: "es2022",
  });
  return bundle.outputFiles[0].text;
}

/** Builds the harness page `input` (under `root`) into `outDir` the way the app's pages are built. */
export async function buildHarness(options: { root: string; input: string; outDir: string; mode?: string; logLevel?: LogLevel }): Promise<void> {
  await viteBuild({
    configFile: false,
    mode: options.mode,
    logLevel: options.logLevel ?? "warn",
    root: options.root,
    base: "./",
    publicDir: false,
    resolve: { alias: [{ find: /^@tessarine\/shell\/(.*)$/, replacement: `${ROOT}src/shell/$1` }] },
    esbuild: { jsx: "automatic" },
    build: {
      outDir: options.outDir,
      emptyOutDir: true,
      assetsInlineLimit: 0,
      rollupOptions: {
        input: { harness: options.input },
        onwarn(warning, warn) {
          // React Flow's modules start with "use client", which means nothing outside a server bundle.
          if (warning.code === "MODULE_LEVEL_DIRECTIVE" && warning.message.includes('"use client"')) return;
          warn(warning);
        },
      },
    },
  });
}

/** Debian's chromium, headless, with the flags a container needs and any `extra` ones. */
export function launchChromium(extra: string[] = []): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", ...extra] });
}
