// Mounts one learning tab of the main window on its own, chosen by the page address's fragment
// ("#flashcards" or "#assessment"), inside the page's query cache, for the browser tests.

import { StrictMode } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { mountPage } from "../../lib/connect";
import { FlashcardsTab } from "../../pages/main/flashcards/FlashcardsTab";
import { AssessmentsTab } from "../../pages/main/assessments/AssessmentsTab";
import "../../pages/main/main.css";
import "../../pages/main/shared/shared.css";
import "./harness.css";

const client = new QueryClient();
const tab = window.location.hash.replace(/^#/, "");
const Tab = tab === "assessment" ? AssessmentsTab : FlashcardsTab;

void mountPage(
  <StrictMode>
    <QueryClientProvider client={client}>
      <main className="harness" id={`panel-${tab || "flashcards"}`}>
        <Tab subRoute={null} navigate={() => {}} />
      </main>
    </QueryClientProvider>
  </StrictMode>,
);
