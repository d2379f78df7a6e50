// The Analytics tab in Debian's chromium, mounted alone in a harness page built here and served
// under the pages' content security policy with a scripted bridge: the forgetting curve's hover,
// the heatmap's local days, the mind map's unfolding, the knowledge map's selection and note
// panel, the KWL chart, a failed load with its retry, the tab over a long history and the force
// layout in its worker; their benchmarks run under `npm run bench`. No policy violation and no
// console error anywhere.

import { mkdir, readdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { CommandScript } from "../shell/memory-transport";
import { BENCH, RUNS, record } from "./bench";
import { ROOT, buildHarness, bundleBridge, launchChromium, settled } from "./harness";
import { POLICY, serve, type StaticServer } from "./server";

const HARNESS = fileURLToPath(new URL("./mw-analytics/", import.meta.url));
const OUT = `${ROOT}build/mw-analytics-harness`;
const SHOTS = `${ROOT}build/web-screenshots`;

let browser: Browser;
let server: StaticServer;
let bridge: string;
const open: { page: Page; context: BrowserContext }[] = [];
const problems = new Map<Page, string[]>();

beforeAll(async () => {
  await buildHarness({ root: HARNESS, input: `${HARNESS}harness.html`, outDir: OUT, logLevel: "error" });
  bridge = await bundleBridge();
  server = await serve(OUT);
  browser = await launchChromium();
  await mkdir(SHOTS, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

afterEach(async () => {
  for (const { page, context } of open.splice(0)) {
    const violations = await page.evaluate(() => (window as unknown as { __violations: string[] }).__violations).catch(() => []);
    const seen = [...(problems.get(page) ?? []), ...violations.map((v) => `policy violation: ${v}`)];
    await context.close();
    expect(seen).toEqual([]);
  }
});

interface Options {
  script: CommandScript;
  query?: string;
  width?: number;
  height?: number;
  timezoneId?: string;
  reducedMotion?: "reduce" | "no-preference";
}

async function openHarness({ script, query = "", width = 1180, height = 860, timezoneId = "UTC", reducedMotion = "reduce" }: Options): Promise<Page> {
  const context = await browser.newContext({ viewport: { width, height }, timezoneId, reducedMotion });
  const page = await context.newPage();
  open.push({ page, context });
  const seen: string[] = [];
  problems.set(page, seen);
  page.on("console", (m) => {
    if (m.type() === "error") seen.push(`console error: ${m.text()}`);
  });
  page.on("pageerror", (e) => seen.push(`page error: ${e.message}`));
  await page.addInitScript({ content: `window.__TESSARINE_TEST_SCRIPT__ = ${JSON.stringify(script)};\n${bridge}` });
  const response = await page.goto(`${server.origin}/harness.html${query}`);
  expect(response?.headers()["content-security-policy"]).toBe(POLICY);
  return page;
}

async function shoot(page: Page, name: string, reducedMotion: "reduce" | "no-preference" = "reduce"): Promise<void> {
  for (const scheme of ["light", "dark"] as const) {
    await page.emulateMedia({ colorScheme: scheme, reducedMotion });
    await settled(page);
    await page.screenshot({ path: `${SHOTS}/${name}-${scheme}.png` });
  }
  await page.emulateMedia({ colorScheme: "light", reducedMotion });
}

const ok = (data: unknown) => ({ ok: data });
const DAY = 86_400_000;
const NOW = Date.now();

// ---- Fixtures ----------------------------------------------------------------------------------

const MATERIALS = [
  { id: "m-bio", kind: "web", title: "Cell biology", source_uri: "https://example.org/cells", source: "browser" },
  { id: "m-chem", kind: "pdf", title: "Organic chemistry", source_uri: "/home/ada/chem.pdf", source: "file" },
  { id: "m-hist", kind: "document", title: "Roman history", source_uri: null, source: "file" },
];

function card(id: string, material_id: string | null, prompt: string, answer: string, ease: number) {
  return { id, material_id, prompt, answer, ease, stability: 3, difficulty: 5, interval_days: 3, repetitions: 2, due_at: NOW, last_reviewed_at: NOW - DAY, created_at: NOW - 30 * DAY, updated_at: NOW, deleted: false, dirty: false };
}

/** A deterministic stream of numbers in [0, 1). */
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

function history(nCards: number, nRecalls: number, materialIds: (string | null)[]) {
  const rnd = seeded(7);
  const cards = Array.from({ length: nCards }, (_, i) =>
    card(`c${i}`, materialIds[i % materialIds.length], `Question ${i}: what does **term ${i}** mean?`, `Answer ${i}`, 1.3 + rnd() * 1.7),
  );
  const recalls = Array.from({ length: nRecalls }, (_, i) => {
    const daysAgo = Math.floor(rnd() * rnd() * 120);
    const q = rnd();
    return { id: `r${i}`, flashcard_id: `c${Math.floor(rnd() * nCards)}`, quality: q < 0.15 ? 1 : q < 0.3 ? 2 : q < 0.8 ? 3 : 4, reviewed_at: NOW - daysAgo * DAY - Math.floor(rnd() * DAY), updated_at: NOW, deleted: false, dirty: false };
  });
  return { cards, recalls };
}

const SMALL = (() => {
  const cards = [
    ...Array.from({ length: 14 }, (_, i) => card(`bio${i}`, "m-bio", `What does organelle ${i + 1} do in the cell?`, `It does job ${i + 1}.`, 1.3 + (i % 6) * 0.3)),
    ...Array.from({ length: 3 }, (_, i) => card(`chem${i}`, "m-chem", `Name functional group ${i + 1}`, `Group ${i + 1}`, 2.5)),
    card("loose", null, "A card without a material", "Still counts", 2.0),
  ];
  const rnd = seeded(3);
  const recalls = [];
  for (let i = 0; i < 420; i++) {
    const c = cards[Math.floor(rnd() * cards.length)];
    const daysAgo = Math.floor(rnd() * 110);
    recalls.push({ id: `s${i}`, flashcard_id: c.id, quality: rnd() < 0.22 ? 1 : rnd() < 0.3 ? 2 : 3 + Math.floor(rnd() * 2), reviewed_at: NOW - daysAgo * DAY - Math.floor(rnd() * DAY), updated_at: NOW, deleted: false, dirty: false });
  }
  return { cards, recalls };
})();

const FSRS = { weights: [...new Array(20).fill(1), 0.1542], desired_retention: 0.9, fitted_at: NOW - 3 * DAY, review_count: 418, log_loss: 0.31, rmse: 0.04, updated_at: NOW };

const note = (id: string, fields: Record<string, unknown>) => ({
  id, folder_id: null, material_id: null, session_id: null, page: null, source_uri: null, source_text: "", title: null, body_md: null, tags_json: "[]", concept_ids_json: "[]", created_at: NOW, updated_at: NOW, deleted: false, dirty: false, ...fields,
});
const NOTES = [
  note("n1", { title: "Mitochondria", folder_id: "f-bio", material_id: "m-bio", created_at: NOW - 1, tags_json: '["cells","energy"]', concept_ids_json: '["ATP", "Respiration", "Mitochondria"]', body_md: "The **powerhouse**: 2 \\* 3 \\_is\\_ six, and <u>ATP</u> carries the energy.\n\n- Krebs cycle\n- Electron transport" }),
  note("n2", { title: "Membranes", folder_id: "f-bio", material_id: "m-bio", created_at: NOW - 2, concept_ids_json: '["Diffusion", "osmosis"]', body_md: "Water moves by *osmosis*." }),
  note("n3", { title: "Esters", folder_id: "f-chem", material_id: "m-chem", created_at: NOW - 3, concept_ids_json: '["Ester", "Hydrolysis"]' }),
  note("n4", { title: "", source_text: "The Senate met in the Curia Julia after 44 BC", created_at: NOW - 4, concept_ids_json: "{not json" }),
  note("n5", { title: "Photosynthesis", material_id: "m-bio", created_at: NOW - 5, concept_ids_json: '["ATP", "Chloroplast"]' }),
];
const FOLDERS = [
  { id: "f-bio", name: "Biology", summary: null, color: null, topic_seed: null, created_at: NOW, updated_at: NOW, deleted: false, dirty: false },
  { id: "f-chem", name: "Chemistry", summary: null, color: null, topic_seed: null, created_at: NOW, updated_at: NOW, deleted: false, dirty: false },
];
const LINKS = [
  { from_concept: "ATP", to_concept: "respiration", relation: "produced by" },
  { from_concept: "Osmosis", to_concept: "Diffusion", relation: "is a kind of" },
  { from_concept: "Ester", to_concept: "Hydrolysis", relation: "undergoes" },
  { from_concept: "Chloroplast", to_concept: "ATP", relation: "makes" },
].map((l, i) => ({ id: `l${i}`, weight: 1, source: "agent", created_at: NOW, updated_at: NOW, deleted: false, dirty: false, ...l }));

const KWL = {
  material_id: "m-bio",
  material_title: "Cell biology",
  mastery: 0.64,
  policy_action: "review",
  status_sig: "sig-1",
  computed_at: NOW - 2 * 3_600_000,
  summary: "Solid on organelles; membrane transport still shaky.",
  know: [{ text: "Mitochondria make ATP", note: "6 cards at 90%+" }, { text: "The nucleus holds the DNA" }],
  want: [{ text: "How does active transport differ from osmosis?" }],
  learned: [{ text: "The Krebs cycle runs in the matrix", note: "this week" }, { text: "Ribosomes build proteins" }, { text: "Lysosomes digest waste" }],
};

function script(data: { cards: unknown[]; recalls: unknown[] }, extra: CommandScript = {}): CommandScript {
  return {
    db_get_all_flashcards: ok(data.cards),
    db_get_recent_recalls: ok(data.recalls),
    db_get_materials: ok(MATERIALS),
    db_get_fsrs_params: ok(FSRS),
    db_get_notes: ok(NOTES),
    db_get_note_folders: ok(FOLDERS),
    db_get_concept_links: ok(LINKS),
    db_get_kwl: ok({ id: "k1", material_id: "m-bio", status_sig: "sig-1", payload_json: JSON.stringify(KWL), computed_at: KWL.computed_at, created_at: NOW, updated_at: NOW, deleted: false, dirty: false }),
    ai_generate_kwl: ok({ chart: KWL, computed: false }),
    auth_status: ok({ signed_in: true, email: "ada@example.org", name: "Ada" }),
    ...extra,
  };
}

const view = (page: Page, name: string) => page.getByRole("tab", { name, exact: true }).click();

// ---- Tests -------------------------------------------------------------------------------------

describe("forgetting curve", () => {
  it("reads the predicted recall under the pointer", async () => {
    const page = await openHarness({ script: script(SMALL) });
    await view(page, "Forgetting Curve");
    const chart = page.getByRole("img", { name: /^Forgetting curve\. Estimated memory half-life/ });
    await chart.waitFor();
    await page.getByText("Curve shape fitted to your own 418 reviews (FSRS-6).").waitFor();
    const box = (await chart.boundingBox())!;
    // A quarter of the way along the plot (46 + 0.25 × 658 of 720 drawing units).
    await page.mouse.move(box.x + (box.width * (46 + 0.25 * 658)) / 720, box.y + box.height / 2);
    const tip = page.getByRole("tooltip");
    await tip.waitFor();
    const text = await tip.innerText();
    expect(text).toMatch(/^Day 15\.0/);
    expect(text).toMatch(/Now\s+\d+%/);
    expect(text).toMatch(/After review\s+\d+%/);
    expect(text).toMatch(/Fresh|Fading|Half-life|Weak|Lost/);
    await shoot(page, "analytics-forgetting-curve");
    await page.mouse.move(box.x - 40, box.y - 40);
    await expect.poll(() => tip.count()).toBe(0);
  });
});

describe("retention heatmap", () => {
  it("puts reviews on the learner's local days and shows the figures", async () => {
    // 23:30 UTC is already the next day in Auckland.
    const at = Date.UTC(new Date(NOW).getUTCFullYear(), new Date(NOW).getUTCMonth(), new Date(NOW).getUTCDate() - 3, 23, 30);
    const local = new Intl.DateTimeFormat("en-CA", { timeZone: "Pacific/Auckland", year: "numeric", month: "2-digit", day: "2-digit" }).format(new Date(at));
    const data = { cards: SMALL.cards, recalls: [...SMALL.recalls.filter((r) => r.reviewed_at < NOW - 10 * DAY), { id: "x", flashcard_id: "bio1", quality: 4, reviewed_at: at, updated_at: NOW, deleted: false, dirty: false }] };
    const page = await openHarness({ script: script(data), query: "?sub=retention", timezoneId: "Pacific/Auckland" });
    await page.getByRole("img", { name: "Retention heatmap showing daily review activity" }).waitFor();
    const cell = page.locator(`rect.hm-cell[data-date="${local}"]`);
    expect(await cell.getAttribute("fill")).toBe("hsl(120, 65%, 42%)");
    await cell.hover();
    await expect.poll(() => page.getByRole("tooltip").innerText()).toMatch(/1 reviews · 100% retained/);
    // A day near the grid's right edge opens its tooltip inwards: it stays over the grid.
    const inside = await page.getByRole("tooltip").evaluate((tip) => {
      const box = tip.getBoundingClientRect();
      const grid = ((tip as HTMLElement).offsetParent as HTMLElement).getBoundingClientRect();
      return box.left >= grid.left - 1 && box.right <= grid.right + 1;
    });
    expect(inside).toBe(true);
    expect(await page.getByRole("button", { name: "Next period" }).isDisabled()).toBe(true);
    await shoot(page, "analytics-retention-heatmap");
  });
});

/** The prompts of the mind map's cards that lie outside its pane. */
function cardsOutsideTheMap(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const pane = document.querySelector(".react-flow")!.getBoundingClientRect();
    return [...document.querySelectorAll(".react-flow__node-flashcard")]
      .filter((e) => {
        const r = e.getBoundingClientRect();
        return r.left < pane.left || r.right > pane.right || r.top < pane.top || r.bottom > pane.bottom;
      })
      .map((e) => e.textContent ?? "");
  });
}

describe("mind map", () => {
  for (const motion of ["reduce", "no-preference"] as const) {
    it(`unfolds a material into its cards (${motion === "reduce" ? "reduced motion" : "with motion"})`, async () => {
      const page = await openHarness({ script: script(SMALL), reducedMotion: motion });
      const material = page.locator(".react-flow__node-material", { hasText: "Cell biology" });
      await material.waitFor();
      await material.click();
      await page.locator(".react-flow__node-moreCards", { hasText: "+2 more" }).waitFor();
      await expect.poll(() => page.locator(".react-flow__node-flashcard").count()).toBe(12);
      // Let the staged reveal and the settling fit finish: every card is then inside the map.
      await settled(page);
      expect(await cardsOutsideTheMap(page)).toEqual([]);
      await page.locator(".react-flow__node-flashcard").first().click();
      const panel = page.getByRole("dialog", { name: "Node details" });
      await panel.waitFor();
      expect(await panel.innerText()).toContain("Recall Rate");
      await shoot(page, `analytics-mind-map-${motion === "reduce" ? "still" : "motion"}`, motion);
      await page.locator(".react-flow__node-moreCards").click();
      await expect.poll(() => page.locator(".react-flow__node-flashcard").count()).toBe(14);
      await material.click();
      await expect.poll(() => page.locator(".react-flow__node-flashcard").count()).toBe(0);
    });
  }
});

describe("knowledge map", () => {
  it("lays out in the worker, traces a selection and shows the note as the editor wrote it", async () => {
    const page = await openHarness({ script: script(SMALL) });
    const before = server.requests.length;
    await view(page, "Knowledge Map");
    const noteNode = page.locator(".react-flow__node-note", { hasText: "Mitochondria" });
    await noteNode.waitFor();
    expect(server.requests.slice(before).some((p) => /forceLayout\.worker.*\.js$/.test(p))).toBe(true);
    // The note with damaged concept JSON is still on the map, with no concepts.
    await page.locator(".react-flow__node-note", { hasText: "The Senate met in the Curia Julia" }).waitFor();
    await noteNode.click();
    const panel = page.getByRole("dialog", { name: "Note details" });
    await panel.waitFor();
    const body = panel.locator(".an-panel__body");
    expect(await body.innerText()).toContain("2 * 3 _is_ six");
    expect(await body.locator("u").innerText()).toBe("ATP");
    expect(await panel.innerText()).toContain("#cells");
    await expect.poll(() => page.locator(".mm-edge--flow").count()).toBeGreaterThan(0);
    await settled(page);
    await shoot(page, "analytics-knowledge-map-selected");
    // Choosing a material clears the selection and filters the map.
    await page.locator(".km-controls .mpick-button").click();
    await page.getByRole("option", { name: /Organic chemistry/ }).click();
    await expect.poll(() => panel.count()).toBe(0);
    await expect.poll(() => page.locator(".react-flow__node-note").count()).toBe(1);
  });
});

describe("KWL chart", () => {
  it("shows the cached chart of the material with the most cards", async () => {
    const page = await openHarness({ script: script(SMALL) });
    await view(page, "KWL Chart");
    await page.getByRole("img", { name: "64% material mastery" }).waitFor();
    expect(await page.locator(".kwl-policy--review").innerText()).toBe("Suggested next step: review");
    expect(await page.getByText("Updated 2h ago").count()).toBe(1);
    await settled(page);
    await shoot(page, "analytics-kwl-chart");
  });
});

describe("failures", () => {
  it("says a failed load is a failure and loads again on retry", async () => {
    const page = await openHarness({ script: script(SMALL, { db_get_recent_recalls: { error: { kind: "Database", message: "database is locked" } } }), query: "?sub=retention" });
    const alert = page.getByRole("alert");
    await alert.waitFor();
    // The sentence says what could not be loaded; the store's own words wait under "Details".
    expect(await alert.innerText()).toContain("Couldn't load your cards, reviews and materials.");
    expect(await alert.innerText()).not.toContain("database is locked");
    await alert.getByText("Details").click();
    expect(await alert.innerText()).toContain("database error: database is locked");
    expect(await page.getByText(/No review history yet/).count()).toBe(0);
    await page.evaluate((recalls) => (window as any).__bridge.reply("db_get_recent_recalls", { ok: recalls }), SMALL.recalls);
    await page.getByRole("button", { name: "Retry" }).click();
    await page.getByRole("img", { name: "Retention heatmap showing daily review activity" }).waitFor();
    expect(await alert.count()).toBe(0);
  });
});

const BIG = history(2000, 5000, ["m-bio", "m-chem", "m-hist", null]);

describe("a long history", () => {
  it("draws the heatmap, the fitted forgetting curve and every range over 2,000 cards and 5,000 recalls", async () => {
    const page = await openHarness({ script: script(BIG), query: "?sub=retention" });
    await page.getByRole("img", { name: "Retention heatmap showing daily review activity" }).waitFor();
    expect(await page.locator("rect.hm-cell").count()).toBeGreaterThan(0);
    await page.locator(".an-figures").waitFor();
    await view(page, "Forgetting Curve");
    // The curve is fitted over the recalls and drawn with its points.
    await page.locator(".fc-svg .fc-dot").first().waitFor();
    for (const range of ["7 days", "90 days", "All time"]) {
      await view(page, range);
      await expect.poll(() => page.getByRole("tab", { name: range, exact: true }).getAttribute("aria-selected")).toBe("true");
      await page.locator(".fc-svg").waitFor();
    }
  });
});

describe("force layout", () => {
  for (const n of [500, 1500, 3000]) {
    it(`places ${n} nodes, computed in the layout worker rather than on the page's thread`, async () => {
      const page = await openHarness({ script: {}, query: `?bench=layout&n=${n}` });
      await page.waitForFunction(() => (window as any).__bench !== undefined);
      const b = await page.evaluate(() => (window as any).__bench as { placed: number; workers: string[]; answers: number });
      expect(b.placed).toBe(n);
      expect(b.workers).toEqual([expect.stringMatching(/forceLayout\.worker.*\.js$/)]);
      expect(b.answers).toBeGreaterThanOrEqual(1);
    });
  }
});

describe.runIf(BENCH)("benchmark", () => {
  it("the Analytics tab over 2,000 cards and 5,000 recalls", async (context) => {
    const mounts: number[] = [];
    const fits: number[] = [];
    const ranges: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      const page = await openHarness({ script: script(BIG), query: "?sub=retention&bench=render" });
      await page.waitForFunction(() => (window as any).__bench?.mountMs !== undefined);
      mounts.push(await page.evaluate(() => (window as any).__bench.mountMs as number));
      // Switching to the forgetting curve: the fit over every recall and the chart's drawing.
      fits.push(
        await page.evaluate(
          () =>
            new Promise<number>((resolve) => {
              const t0 = performance.now();
              const seen = new MutationObserver(() => {
                if (document.querySelector(".fc-svg .fc-dot")) {
                  seen.disconnect();
                  requestAnimationFrame(() => resolve(performance.now() - t0));
                }
              });
              seen.observe(document.body, { childList: true, subtree: true });
              const tab = [...document.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((b) => b.textContent === "Forgetting Curve")!;
              tab.click();
            }),
        ),
      );
      // Every range over all 5,000 recalls.
      ranges.push(
        await page.evaluate(async () => {
          const t0 = performance.now();
          for (const name of ["7 days", "90 days", "All time"]) {
            const tab = [...document.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((b) => b.textContent === name)!;
            tab.click();
            await new Promise((r) => requestAnimationFrame(() => r(null)));
          }
          return (performance.now() - t0) / 3;
        }),
      );
    }
    record(context, { name: "Analytics tab mounted and drawn (2,000 cards, 5,000 recalls)", runs: mounts, aimMs: 200 });
    record(context, { name: "forgetting curve fitted and drawn (5,000 recalls)", runs: fits, aimMs: 200 });
    record(context, { name: "forgetting curve range switch", runs: ranges });
  });

  for (const n of [500, 1500, 3000]) {
    it(`the force layout of ${n} nodes in its worker`, async (context) => {
      const times: number[] = [];
      const longest: number[] = [];
      for (let run = 0; run < RUNS; run++) {
        const page = await openHarness({ script: {}, query: `?bench=layout&n=${n}` });
        await page.waitForFunction(() => (window as any).__bench !== undefined);
        const b = await page.evaluate(() => (window as any).__bench as { ms: number; longestTask: number });
        times.push(b.ms);
        longest.push(b.longestTask);
      }
      record(context, { name: `force layout of ${n} nodes in the worker`, runs: times });
      record(context, { name: `longest task on the page's thread during it (${n} nodes)`, runs: longest, aimMs: 50 });
    });
  }
});

describe("the harness build", () => {
  it("emits the layout worker as a file of the page's origin", async () => {
    const assets = await readdir(`${OUT}/assets`);
    expect(assets.some((f) => /^forceLayout\.worker.*\.js$/.test(f))).toBe(true);
  });
});
