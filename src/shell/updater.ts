// The application's updater: asks the update feed for a newer release, downloads and installs
// it with progress reports, and restarts the application. This build has no updater: every call
// rejects with one sentence the pages can show.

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

const UNAVAILABLE = "Updates are not available in this build.";

export function check(): Promise<Update | null> {
  return Promise.reject(new Error(UNAVAILABLE));
}

export function relaunch(): Promise<void> {
  return Promise.reject(new Error(UNAVAILABLE));
}
