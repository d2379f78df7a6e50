// The application's own updater: asks the desktop shell whether a newer version is offered,
// downloads and installs it with progress reports, and restarts the application. Only the main
// window may use it; the shell refuses the other windows.

import { Channel, invoke } from "./core";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface Update {
  version: string;
  currentVersion: string;
  body?: string;
  date?: string;
  downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void>;
}

/** What the shell answers to a check that found an update. */
interface UpdateMetadata {
  rid: number;
  version: string;
  currentVersion: string;
  body?: string | null;
  date?: string | null;
}

class ShellUpdate implements Update {
  readonly version: string;
  readonly currentVersion: string;
  readonly body?: string;
  readonly date?: string;
  private readonly rid: number;

  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.version = meta.version;
    this.currentVersion = meta.currentVersion;
    if (typeof meta.body === "string") this.body = meta.body;
    if (typeof meta.date === "string") this.date = meta.date;
  }

  async downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    await invoke("plugin:updater|download_and_install", { rid: this.rid, onEvent: channel });
  }
}

function isMetadata(value: unknown): value is UpdateMetadata {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.rid === "number" && typeof v.version === "string" && typeof v.currentVersion === "string";
}

/**
 * The update the shell offers, or null when this is the newest version. Rejects with the shell's
 * text when the check fails (no signing key in this build, the server unreachable, a manifest
 * that does not check out) or the window may not ask.
 */
export async function check(): Promise<Update | null> {
  const reply = await invoke<unknown>("plugin:updater|check");
  if (reply === null || reply === undefined) return null;
  if (!isMetadata(reply)) throw new Error("the desktop shell answered the update check with something else");
  return new ShellUpdate(reply);
}

/** Restarts the application (after an installed update: the new version). */
export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}
