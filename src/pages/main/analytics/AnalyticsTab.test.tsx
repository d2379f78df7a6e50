// The Analytics tab's views in the page: failures said as such with a retry, the layout run only
// when the graph changes, note bodies in the note editor's dialect, and damaged KWL charts.

import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { setTransport } from "@tessarine/shell/core";
import { installShell } from "../../../test-support/shell";
import { AnalyticsTab } from "./AnalyticsTab";
import { KwlChartView } from "./KwlChartView";
import { noteBody, useGraphLayout } from "./KnowledgeMapView";
import { Markdown } from "../../../lib/markdown/Markdown";
import { buildKnowledgeGraph } from "./graphs";

const layout = vi.hoisted(() => ({ layoutGraph: vi.fn() }));
vi.mock("./layoutClient", () => layout);

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.clearAllMocks();
});

const newClient = () => new QueryClient({ defaultOptions: { queries: { retry: false } } });
function mount(ui: ReactNode) {
  return render(<QueryClientProvider client={newClient()}>{ui}</QueryClientProvider>);
}
const DAY = 86_400_000;
const now = Date.now();
const CARDS = [{ id: "c1", material_id: "m1", prompt: "What is ATP?", answer: "Energy", ease: 2.5 }];
const RECALLS = [
  { id: "r1", flashcard_id: "c1", quality: 3, reviewed_at: now - 5 * DAY },
  { id: "r2", flashcard_id: "c1", quality: 3, reviewed_at: now - 2 * DAY },
];
const BASE = {
  db_get_recent_recalls: { ok: RECALLS },
  db_get_materials: { ok: [{ id: "m1", kind: "web", title: "Cells", source_uri: null, source: "browser" }] },
  db_get_fsrs_params: { error: { kind: "NotFound" } },
  auth_status: { ok: { signed_in: true, email: null, name: null } },
};

describe("AnalyticsTab", () => {
  it("says a failed load is a failure, not an empty history, and retries", async () => {
    const shell = installShell({ ...BASE, db_get_all_flashcards: { error: { kind: "Database", message: "disk I/O error" } } });
    mount(<AnalyticsTab subRoute="retention" navigate={() => {}} />);
    fireEvent.click(screen.getByRole("tab", { name: "Forgetting Curve" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Couldn't load your cards, reviews and materials.");
    expect(alert.querySelector("details")?.textContent).toContain("database error: disk I/O error");
    expect(screen.queryByText(/Not enough recall history/)).toBeNull();
    shell.reply("db_get_all_flashcards", { ok: CARDS });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByRole("img", { name: /^Forgetting curve\. Estimated memory half-life/ });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("opens on the Retention view through its sub-route", async () => {
    installShell({ ...BASE, db_get_all_flashcards: { ok: CARDS } });
    mount(<AnalyticsTab subRoute="retention" navigate={() => {}} />);
    expect(screen.getByRole("tab", { name: "Retention" }).getAttribute("aria-selected")).toBe("true");
    await screen.findByRole("img", { name: "Retention heatmap showing daily review activity" });
    expect(screen.getByText("Total Reviews").nextSibling?.textContent).toBe("2");
  });
});

describe("useGraphLayout", () => {
  const note = (concepts: string) => ({ id: "n1", folder_id: null, title: "T", source_text: "", concept_ids_json: concepts, material_id: null, created_at: 1 });
  it("lays out again only when the graph's shape changes", async () => {
    layout.layoutGraph.mockImplementation(async (ids: string[]) => new Map(ids.map((id, i) => [id, { x: i, y: 0 }])));
    const first = buildKnowledgeGraph([note('["a"]')], [], [], new Map(), null);
    const { result, rerender } = renderHook(({ graph }) => useGraphLayout(graph, 165), { initialProps: { graph: first } });
    await waitFor(() => expect(result.current.positions).not.toBeNull());
    // A refetch brings equal data in new objects.
    rerender({ graph: buildKnowledgeGraph([note('["a"]')], [], [], new Map(), null) });
    await waitFor(() => expect(result.current.positions).not.toBeNull());
    expect(layout.layoutGraph).toHaveBeenCalledTimes(1);
    expect(layout.layoutGraph.mock.calls[0][2]).toEqual({ spacing: 165 });
    rerender({ graph: buildKnowledgeGraph([note('["a", "b"]')], [], [], new Map(), null) });
    await waitFor(() => expect(result.current.positions?.has("concept:b")).toBe(true));
    expect(layout.layoutGraph).toHaveBeenCalledTimes(2);
  });

  it("reports a layout that failed, and retries it", async () => {
    layout.layoutGraph.mockRejectedValueOnce(new Error("worker gone")).mockResolvedValue(new Map());
    const graph = buildKnowledgeGraph([note("[]")], [], [], new Map(), null);
    const { result } = renderHook(() => useGraphLayout(graph, 165));
    await waitFor(() => expect(result.current.failed).toBe(true));
    result.current.retry();
    await waitFor(() => expect(result.current.positions).not.toBeNull());
  });
});

describe("note bodies", () => {
  it.each<[string, string | null, (panel: HTMLElement) => void]>([
    ["escapes come out as the characters typed", "2 \\* 3 \\_is\\_ six", (r) => {
      expect(r.textContent).toBe("2 * 3 _is_ six");
      expect(r.querySelectorAll("em, strong")).toHaveLength(0);
    }],
    ["underline, highlight and strike-through", "<u>key</u> and <mark>hot</mark>, ~~old~~", (r) => {
      expect([...r.querySelectorAll("u, mark, del")].map((e) => `${e.tagName}:${e.textContent}`)).toEqual(["U:key", "MARK:hot", "DEL:old"]);
    }],
    ["maths typeset by KaTeX", "Energy: $E=mc^2$, and\n\n$$\\int_0^1 x\\,dx$$", (r) => {
      expect(r.querySelector(".md__math-inline annotation")?.textContent).toBe("E=mc^2");
      expect(r.querySelector(".md__math .katex-display")).not.toBeNull();
    }],
    ["markup the learner typed stays text", "<img src=x onerror=alert(1)>", (r) => {
      expect(r.querySelector("img")).toBeNull();
      expect(r.textContent).toBe("<img src=x onerror=alert(1)>");
    }],
    ["the highlight when there is no body", null, (r) => expect(r.textContent).toBe("From the page")],
  ])("%s", (_name, body, check) => {
    const { container } = render(<Markdown text={noteBody({ body_md: body, source_text: "From the page" })} dialect="notes" />);
    check(container.firstElementChild as HTMLElement);
  });

  it("leaves the backend's dialect as it was: no note escapes, no note marks", () => {
    const { container } = render(<Markdown text={"a \\* b <u>u</u> ~~s~~"} />);
    expect(container.textContent).toBe("a \\* b <u>u</u> ~~s~~");
  });
});

describe("KwlChartView", () => {
  const MATS = [{ id: "m1", label: "Cells", count: 3, kind: "web", source: "" }];
  it.each<[string, object | null, string, string, boolean]>([
    ["no stored chart: builds the first one without force", null, "No KWL chart for Cells yet", "Build KWL chart", false],
    [
      "a stored chart that cannot be read: says so, never 'no chart yet', and rebuilds it with force",
      { id: "k", material_id: "m1", status_sig: "s", payload_json: "{broken", computed_at: 1, created_at: 1, updated_at: 1, deleted: false, dirty: false },
      "The saved KWL chart for Cells couldn't be read.",
      "Rebuild KWL chart",
      true,
    ],
  ])("%s", async (_, row, said, button, force) => {
    const shell = installShell({
      ...BASE,
      db_get_kwl: { ok: row },
      ai_generate_kwl: { ok: { chart: { material_id: "m1", material_title: "Cells", mastery: 1.3, want: [], know: [{ text: "Osmosis" }] } } },
    });
    mount(<KwlChartView materials={MATS} />);
    await screen.findByText(said);
    if (row !== null) expect(screen.queryByText(/No KWL chart/)).toBeNull();
    fireEvent.click(await screen.findByRole("button", { name: button }));
    await screen.findByRole("img", { name: "100% material mastery" });
    expect(shell.callsOf("ai_generate_kwl")[0].args).toEqual({ req: { material_id: "m1", force } });
    const want = screen.getByRole("region", { name: "What I WANT to Know" });
    expect(want.textContent).toContain("Nothing here yet.");
    expect(want.querySelector(".kwl-count")?.textContent).toBe("0");
  });

  const SAVED = { material_id: "m1", material_title: "Cells", mastery: 0.5, know: [{ text: "Osmosis" }] };
  it.each<[string, object | null, unknown, string]>([
    ["unreachable, with a saved chart", SAVED, { kind: "Network", message: "offline" }, "Couldn't reach the KWL agent. Showing your last saved chart."],
    ["unreachable, with none", null, { kind: "Network", message: "offline" }, "Couldn't reach the KWL agent."],
    ["refused for a signed-out session", null, { kind: "Unauthorized" }, "You're signed out, so the KWL agent can't build the KWL chart. Sign in and try again."],
    [
      "refused by the server, with a saved chart",
      SAVED,
      { kind: "Backend", message: "500: oops" },
      "Couldn't build the KWL chart: The Tessarine server could not do that just now (error 500). Try again later. Showing your last saved chart.",
    ],
  ])("a failed build, %s, says why and what is shown", async (_, saved, error, said) => {
    const shell = installShell({
      ...BASE,
      db_get_kwl: { ok: saved && { id: "k", material_id: "m1", status_sig: "s", payload_json: JSON.stringify(saved), computed_at: 1, created_at: 1, updated_at: 1, deleted: false, dirty: false } },
      ai_generate_kwl: { error },
    });
    mount(<KwlChartView materials={MATS} />);
    fireEvent.click(await screen.findByRole("button", { name: saved ? "Refresh" : "Build KWL chart" }));
    expect((await screen.findByRole("alert")).textContent).toBe(said);
    if (saved) expect(screen.getByText("Osmosis")).toBeTruthy();
    expect(shell.callsOf("ai_generate_kwl")[0].args).toEqual({ req: { material_id: "m1", force: saved !== null } });
  });
});
