// A page of its own for the browser tests of the Notes and Reflection tabs: one tab, chosen by
// the address's fragment ("#notes" or "#reflection"), in the query cache and content area the
// main window gives its tabs, with the page-wide note-capture listener beside it. Failed queries
// are not retried, so that a scripted failure shows at once.

import { StrictMode } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { mountPage } from "../../lib/connect";
import { NotesTab } from "../../pages/main/notes/NotesTab";
import { NoteCaptureOrganiser } from "../../pages/main/notes/useNoteCaptureOrganiser";
import { ReflectionTab } from "../../pages/main/reflection/ReflectionTab";
import "../../lib/styles/tokens.css";
import "../../pages/main/shared/shared.css";
import "./harness.css";

const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
const tab = location.hash.replace(/^#/, "") || "notes";
const navigate = (to: string) => console.info(`navigate ${to}`);

void mountPage(
  <StrictMode>
    <QueryClientProvider client={client}>
      <NoteCaptureOrganiser />
      <main className={`harness-content${tab === "notes" ? " harness-content--fill" : ""}`} id={`panel-${tab}`}>
        {tab === "reflection" ? <ReflectionTab subRoute={null} navigate={navigate} /> : <NotesTab subRoute={null} navigate={navigate} />}
      </main>
    </QueryClientProvider>
  </StrictMode>,
);
