// The Materials tab, or its scanner over one material, alone in a page for the browser tests.
// "#scanner" opens the scanner; anything else the tab.

import { StrictMode, useState } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { mountPage } from "../../lib/connect";
import type { Material } from "../../lib/bindings";
import { MaterialsTab } from "../../pages/main/materials/MaterialsTab";
import { HardCopyScanner } from "../../pages/main/materials/scanner/HardCopyScanner";
import "../../pages/main/main.css";
import "../../pages/main/shared/shared.css";
import "./harness.css";

// Failed loads are not retried here, so that a failure shows at once.
const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });

const BOOK: Material = {
  id: "m-book", kind: "document", title: "Photosynthesis — Chapter 3", source_uri: null, content_hash: null,
  source: "hardcopy", created_at: 0, updated_at: 0, deleted: false, dirty: false,
};

function Harness() {
  const [closed, setClosed] = useState(false);
  if (location.hash === "#scanner") {
    return closed ? <p>Scanner closed</p> : <HardCopyScanner material={BOOK} onClose={() => setClosed(true)} />;
  }
  return (
    <div className="harness-content">
      <MaterialsTab subRoute={null} navigate={() => undefined} />
    </div>
  );
}

void mountPage(
  <StrictMode>
    <QueryClientProvider client={client}>
      <Harness />
    </QueryClientProvider>
  </StrictMode>,
);
