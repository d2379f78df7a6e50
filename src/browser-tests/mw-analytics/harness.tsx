// A page of the browser tests that mounts the Analytics tab alone, with a query client of its own.
// "?sub=retention" opens it through its sub-route; "?bench=layout&n=…" lays out a graph of n nodes
// and reports who computed it (the workers started and their answers), with its time and the
// page's long tasks meanwhile; "?bench=render" times the tab's mount until its first view is drawn
// with the data.

import { StrictMode } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { mountPage } from "../../lib/connect";
import { AnalyticsTab } from "../../pages/main/analytics/AnalyticsTab";
import { layoutGraph } from "../../pages/main/analytics/layoutClient";
import "../../pages/main/main.css";
import "../../pages/main/shared/shared.css";

type Bench = Record<string, unknown>;
const w = window as unknown as { __bench?: Bench; __longTasks?: { start: number; duration: number }[]; Worker: typeof Worker };
const params = new URLSearchParams(location.search);
const longTasks: { start: number; duration: number }[] = [];
w.__longTasks = longTasks;
try {
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: "longtask", buffered: true });
} catch {
  // no long-task timing in this browser
}

// Every worker the page starts, and how many messages came back from them: a layout that came
// from a worker never ran on the page's own thread.
const workers = { started: [] as string[], answers: 0 };
const PageWorker = w.Worker;
w.Worker = class extends PageWorker {
  constructor(url: string | URL, options?: WorkerOptions) {
    super(url, options);
    workers.started.push(String(url));
    this.addEventListener("message", () => {
      workers.answers += 1;
    });
  }
};

/** A graph of n nodes in the shape of a knowledge map: notes, their concepts, concept links. */
function sampleGraph(n: number) {
  const ids = Array.from({ length: n }, (_, i) => `n${i}`);
  const links = [];
  for (let i = 1; i < n; i++) links.push({ source: `n${i}`, target: `n${Math.floor((i * 7919) % i)}`, weight: 1 + (i % 3) * 0.4 });
  for (let i = 0; i + 5 < n; i += 5) links.push({ source: `n${i}`, target: `n${i + 5}`, weight: 1.8 });
  return { ids, links };
}

async function benchLayout(n: number): Promise<void> {
  const { ids, links } = sampleGraph(n);
  // Frames keep coming while the layout runs: the page's thread stays free.
  let frames = 0;
  let running = true;
  const tick = () => {
    frames += 1;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const t0 = performance.now();
  const positions = await layoutGraph(ids, links, { spacing: 165 });
  const ms = performance.now() - t0;
  running = false;
  await new Promise((r) => setTimeout(r, 100));
  // Only the tasks from the start of the layout on (the page's own start-up is not measured).
  const during = longTasks.filter((t) => t.start >= t0).map((t) => t.duration);
  w.__bench = {
    n,
    ms,
    frames,
    placed: positions?.size ?? 0,
    longestTask: Math.max(0, ...during),
    longTasks: during.length,
    workers: workers.started,
    answers: workers.answers,
  };
}

const bench = params.get("bench");
if (bench === "layout") {
  // Started once the page's own start-up tasks are over.
  void mountPage(<p>layout bench</p>).then(() => setTimeout(() => void benchLayout(Number(params.get("n") ?? "500")), 300));
} else {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const t0 = performance.now();
  if (bench === "render") {
    // From mounting to the first view drawn with its data (the heatmap with "?sub=retention").
    const seen = new MutationObserver(() => {
      if (document.querySelector(".hm-cell") && document.querySelector(".an-figures")) {
        w.__bench = { mountMs: performance.now() - t0 };
        seen.disconnect();
      }
    });
    seen.observe(document.body, { childList: true, subtree: true });
  }
  void mountPage(
    <StrictMode>
      <QueryClientProvider client={client}>
        <div className="harness">
          <AnalyticsTab subRoute={params.get("sub")} navigate={() => {}} />
        </div>
      </QueryClientProvider>
    </StrictMode>,
  );
}
