// Connecting a page to the desktop shell before it renders.
//
// The bridge comes from, in this order: one already installed with `setTransport`; one that a
// script injected before the page published as `window.__TESSARINE_SHELL__` (the shape of
// `ShellTransport`); the QWebChannel bridge of the Qt shell, when that module is part of the build.

import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { setTransport, type ShellTransport } from "@tessarine/shell/core";
import { transport } from "@tessarine/shell/transport";

declare global {
  interface Window {
    __TESSARINE_SHELL__?: ShellTransport;
  }
}

type NativeModule = Record<string, unknown>;
const native = import.meta.glob<NativeModule>("../shell/qwebchannel-transport.ts", { eager: true });

function installed(): boolean {
  try {
    transport();
    return true;
  } catch {
    return false;
  }
}

function isTransport(value: unknown): value is ShellTransport {
  const t = value as Partial<ShellTransport> | null;
  return typeof t === "object" && t !== null && typeof t.invoke === "function" && typeof t.listen === "function" && typeof t.emit === "function";
}

/** Installs the bridge; false when no bridge could be found. */
export async function connectShell(): Promise<boolean> {
  if (installed()) return true;
  const published = typeof window === "undefined" ? undefined : window.__TESSARINE_SHELL__;
  if (isTransport(published)) {
    setTransport(published);
    return true;
  }
  for (const mod of Object.values(native)) {
    for (const name of ["connectQWebChannel", "connect", "install", "default"]) {
      const fn = mod[name];
      if (typeof fn !== "function") continue;
      const result: unknown = await (fn as () => unknown)();
      if (isTransport(result)) setTransport(result);
      if (installed()) return true;
    }
    if (installed()) return true;
  }
  return installed();
}

/** Connects to the shell, then renders `app` into the element "root". */
export async function mountPage(app: ReactNode): Promise<void> {
  const root = document.getElementById("root");
  if (!root) return;
  if (!(await connectShell())) {
    console.error("the desktop shell is not connected");
    return;
  }
  createRoot(root).render(app);
}
