// TEMPORARY until the shell's shared account session is merged.
import { useQuery } from "@tanstack/react-query";
import { commands } from "../../../lib/bindings";
export function useSignedIn(): boolean {
  const q = useQuery({
    queryKey: ["auth", "status"],
    queryFn: async () => {
      const r = await commands.authStatus();
      if (r.status === "error") throw r.error;
      return r.data;
    },
    staleTime: 30_000,
  });
  return q.data?.signed_in === true;
}
import { createElement } from "react";
export function LoadFailure({ message, onRetry }: { message: string; onRetry: () => void; error?: unknown }) {
  return createElement("div", { role: "alert", className: "load-failure" }, message, " ", createElement("button", { type: "button", onClick: onRetry }, "Retry"));
}
