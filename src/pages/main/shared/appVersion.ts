// The application's version, asked of the shell once per page.

import { useQuery } from "@tanstack/react-query";
import { invoke } from "@tessarine/shell/core";
import { transport } from "@tessarine/shell/transport";

/** The version text ("1.3.0"); rejects when the shell cannot tell. */
export async function appVersion(): Promise<string> {
  const t = transport() as { version?: () => Promise<string> };
  const v = typeof t.version === "function" ? await t.version() : await invoke<unknown>("plugin:app|version");
  if (typeof v !== "string" || v.trim() === "") throw new Error("no version");
  return v.trim();
}

/** The version, or null until it is known and when the shell cannot tell. */
export function useAppVersion(): string | null {
  const q = useQuery({ queryKey: ["app", "version"], queryFn: appVersion, staleTime: Infinity, retry: false });
  return q.data ?? null;
}
