// What the browser tests share: the scripted bridge as one script, the build of a test's own
// harness page (one tab mounted alone), and the headless browser.

import { fileURLToPath } from "node:url";
import { build as esbuild } from "esbuild";
import { build as viteBuild, type LogLevel } from "vite";
import { chromium, type Browser, type Page } from "playwright-core";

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

/**
 * How long one step (a click, a wait for an element, a navigation) may take before it fails: a
 * limit for a page that never gets there, sized for a loaded two-core machine, not a pace.
 */
export const STEP_TIMEOUT = 60_000;

/**
 * Debian's chromium, headless, with the flags a container needs and any `extra` ones. Its pages
 * and contexts wait up to STEP_TIMEOUT for each step.
 */
export async function launchChromium(extra: string[] = []): Promise<Browser> {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", ...extra] });
  // browser.newPage() makes its context through newContext() too.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(STEP_TIMEOUT);
    return context;
  };
  return browser;
}

/**
 * Resolves once nothing on the page moves: no CSS animation or transition of finite length is
 * running and the boxes and texts of the elements matching `watch` stay put for three frames in a
 * row (the React Flow viewport is moved by script, numbers count up by script). Infinite
 * animations (spinners) do not count.
 * Waits for the condition rather than a fixed time, so a slow machine only waits longer.
 */
export async function settled(page: Page, watch = ".react-flow__viewport, .react-flow__node"): Promise<void> {
  const still = await page.evaluate(
    (selector) =>
      new Promise<boolean>((resolve) => {
        const giveUp = performance.now() + 20_000;
        let last = "";
        let same = 0;
        const frame = () => {
          const moving = document.getAnimations().some((a) => a.playState === "running" && Number.isFinite(Number(a.effect?.getComputedTiming().endTime)));
          const boxes = [...document.querySelectorAll(selector)]
            .map((e) => {
              const r = e.getBoundingClientRect();
              return `${r.x},${r.y},${r.width},${r.height}:${e.textContent}`;
            })
            .join(";");
          same = !moving && boxes === last ? same + 1 : 0;
          last = boxes;
          if (same >= 3) resolve(true);
          else if (performance.now() > giveUp) resolve(false);
          else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
    watch,
  );
  if (!still) throw new Error("the page was still moving after 20 s");
}

/**
 * Drives a modal dialog with the keyboard: `n` presses of Tab and then of Shift+Tab, each of which
 * must leave the focus inside the open dialog (`dialog`: its selector). Answers the names of the
 * controls the Tabs visited, in order (a control's label, else its text).
 */
export async function tabAround(page: Page, dialog: string, n: number): Promise<{ forwards: string[]; backwards: string[] }> {
  const where = () =>
    page.evaluate((sel) => {
      const at = document.activeElement as HTMLElement | null;
      const inside = at !== null && at.closest(sel) !== null;
      const name = at?.getAttribute("aria-label") ?? at?.getAttribute("placeholder") ?? at?.textContent?.trim() ?? "";
      return { inside, name: at?.tagName === "INPUT" ? `${at.getAttribute("type") ?? "text"} field` : name };
    }, dialog);
  const visit = async (key: string) => {
    const names: string[] = [];
    for (let i = 0; i < n; i++) {
      await page.keyboard.press(key);
      const at = await where();
      if (!at.inside) throw new Error(`${key} number ${i + 1} left the dialog for "${at.name}" (after ${names.join(", ")})`);
      names.push(at.name);
    }
    return names;
  };
  const forwards = await visit("Tab");
  const backwards = await visit("Shift+Tab");
  return { forwards, backwards };
}

/** The name of the focused element: its label, else its text ("" for the page itself). */
export async function focusedName(page: Page): Promise<string> {
  return page.evaluate(() => {
    const at = document.activeElement as HTMLElement | null;
    if (at === null || at === document.body) return "";
    return at.getAttribute("aria-label") ?? at.textContent?.trim() ?? "";
  });
}
