// A main-window tab inside its boundary: a render fault (a reply of an unexpected shape) shows a
// sentence and a way to reload that tab; the sidebar and the other tabs stay as they were.
// Reloading drops what the unmounted tab had read, so it reads everything again.

import type { ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { RefreshCw, TriangleAlert } from "lucide-react";
import { FaultBoundary } from "../../../lib/FaultBoundary";

export function TabBoundary({ label, children }: { label: string; children: ReactNode }) {
  const client = useQueryClient();
  return (
    <FaultBoundary
      onReload={() => client.removeQueries({ type: "inactive" })}
      fallback={(reload) => (
        <div className="tab-fault" role="alert">
          <TriangleAlert size={22} aria-hidden="true" />
          <h1>{`Something went wrong on the ${label} tab.`}</h1>
          <p>The rest of Tessarine still works. Reloading the tab reads its data again.</p>
          <button type="button" className="btn btn-primary" onClick={reload}>
            <RefreshCw size={15} aria-hidden="true" /> Reload this tab
          </button>
        </div>
      )}
    >
      {children}
    </FaultBoundary>
  );
}
