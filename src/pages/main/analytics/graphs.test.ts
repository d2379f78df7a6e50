import { describe, expect, it } from "vitest";
import {
  buildKnowledgeGraph,
  buildMindMap,
  cardFigures,
  cut,
  edgePoint,
  forceLayout,
  graphKey,
  layoutIterations,
  successRate,
  textList,
} from "./graphs";

const card = (id: string, material_id: string | null, prompt = `prompt ${id}`) => ({ id, material_id, prompt, answer: "a" });
const note = (id: string, fields: Record<string, unknown> = {}) => ({
  id,
  folder_id: null,
  title: null,
  source_text: `text of ${id}`,
  concept_ids_json: "[]",
  material_id: null,
  created_at: 0,
  ...fields,
});

describe("helpers", () => {
  it.each([
    ["short", 10, "short"],
    ["exactly ten", 11, "exactly ten"],
    ["a longer text", 5, "a lo…"],
    [null, 5, ""],
  ])("cut(%j, %d)", (text, n, out) => {
    expect(cut(text, n)).toBe(out);
  });

  it.each([
    ['["a", 1, "b"]', ["a", "b"]],
    ["{}", []],
    ["not json", []],
    ['["", "  ", "ok"]', ["ok"]],
    ["null", []],
    [null, []],
  ])("textList(%j)", (json, out) => {
    expect(textList(json)).toEqual(out);
  });

  it("rates cards by recalls, else by ease", () => {
    const figures = cardFigures([
      { flashcard_id: "a", quality: 3 },
      { flashcard_id: "a", quality: 2 },
    ]);
    expect(figures.get("a")).toEqual({ total: 2, successes: 1, rate: 0.5 });
    expect(successRate(1.3, figures.get("a"))).toBe(0.5);
    expect(successRate(undefined, undefined)).toBeCloseTo(0.8, 12);
    expect(successRate(9, undefined)).toBe(1);
  });
});

describe("forceLayout", () => {
  it("handles no node and one node", () => {
    expect(forceLayout([], []).size).toBe(0);
    expect(forceLayout(["a"], []).get("a")).toEqual({ x: 0, y: 0 });
  });

  it("is deterministic and ignores unknown and self links", () => {
    const ids = ["a", "b", "c", "d"];
    const links = [
      { source: "a", target: "b" },
      { source: "b", target: "b" },
      { source: "c", target: "zzz" },
    ];
    const first = forceLayout(ids, links, { iterations: 80 });
    expect(forceLayout(ids, links, { iterations: 80 })).toEqual(first);
    expect(forceLayout(ids, [{ source: "a", target: "b" }], { iterations: 80 })).toEqual(first);
    for (const p of first.values()) expect(Number.isFinite(p.x) && Number.isFinite(p.y)).toBe(true);
  });

  it("pulls linked nodes closer than unlinked ones", () => {
    const ids = ["a", "b", "c"];
    const pos = forceLayout(ids, [{ source: "a", target: "b", weight: 2 }]);
    const dist = (p: string, q: string) => Math.hypot(pos.get(p)!.x - pos.get(q)!.x, pos.get(p)!.y - pos.get(q)!.y);
    expect(dist("a", "b")).toBeLessThan(dist("a", "c"));
  });

  it.each([
    ["a spacing of 0", { spacing: 0 }, []],
    ["a negative spacing", { spacing: -20 }, []],
    ["a spacing that is not a number", { spacing: Number.NaN }, []],
    ["iterations that are not a number", { iterations: Number.NaN }, []],
    ["a link weight that is not a number", {}, [{ source: "a", target: "b", weight: Number.NaN }]],
    ["an infinite link weight", {}, [{ source: "a", target: "c", weight: Infinity }]],
  ])("gives finite positions for %s", (_name, options, links) => {
    const pos = forceLayout(["a", "b", "c"], links, { iterations: 60, ...options });
    expect(pos.size).toBe(3);
    for (const p of pos.values()) expect(Number.isFinite(p.x) && Number.isFinite(p.y)).toBe(true);
  });

  it("starts the nodes on a sunflower spiral", () => {
    const pos = forceLayout(["a", "b", "c"], [], { iterations: 0, spacing: 100 });
    const golden = Math.PI * (3 - Math.sqrt(5));
    [0, 1, 2].forEach((i) => {
      const r = 100 * Math.sqrt(i + 0.5) * 0.85;
      expect(pos.get("abc"[i])!.x).toBeCloseTo(r * Math.cos(i * golden), 9);
      expect(pos.get("abc"[i])!.y).toBeCloseTo(r * Math.sin(i * golden), 9);
    });
  });

  it("keeps nodes apart that start on top of each other", () => {
    const pos = forceLayout(["x", "x", "y"], []);
    expect(pos.size).toBe(2);
  });

  it.each([
    [2, 420],
    [100, 420],
    [1000, 120],
    [1500, 60],
    [3000, 60],
  ])("iterations for %d nodes", (n, iterations) => {
    expect(layoutIterations(n)).toBe(iterations);
  });
});

describe("edgePoint", () => {
  const box = { x: 0, y: 0, width: 100, height: 50 };
  it.each([
    [{ x: 300, y: 0, width: 100, height: 50 }, { x: 100, y: 25, side: "right" }],
    [{ x: -300, y: 0, width: 100, height: 50 }, { x: 0, y: 25, side: "left" }],
    [{ x: 0, y: 300, width: 100, height: 50 }, { x: 50, y: 50, side: "bottom" }],
    [{ x: 0, y: -300, width: 100, height: 50 }, { x: 50, y: 0, side: "top" }],
  ])("towards %j", (other, expected) => {
    const p = edgePoint(box, other);
    expect(p.side).toBe(expected.side);
    expect(p.x).toBeCloseTo(expected.x, 9);
    expect(p.y).toBeCloseTo(expected.y, 9);
  });

  it("uses the centre of a node without a measured size", () => {
    expect(edgePoint({ x: 10, y: 20 }, box)).toMatchObject({ x: 10, y: 20 });
  });
});

describe("buildMindMap", () => {
  const pos = (graph: ReturnType<typeof buildMindMap>, id: string) => graph.nodes.find((n) => n.id === id)!.position;

  it("shows 12 of 30 cards and places the other 18 in columns of 12 and 6", () => {
    const cards = Array.from({ length: 30 }, (_, i) => card(`c${i}`, "m1"));
    const graph = buildMindMap(cards, new Map(), new Map());
    expect(graph.nodes.find((n) => n.id === "more:m1")!.data.count).toBe(18);
    const overflow = graph.nodes.filter((n) => n.data.overflow === true);
    expect(overflow).toHaveLength(18);
    const columns = new Map<number, number[]>();
    for (const n of overflow) columns.set(n.position.x, [...(columns.get(n.position.x) ?? []), n.position.y]);
    expect([...columns.keys()]).toEqual([840 + 70 + 256, 840 + 70 + 512]);
    expect([...columns.values()].map((ys) => ys.length)).toEqual([12, 6]);
    // The column of 6 is centred on the concept group.
    const conceptCentre = pos(graph, "c:m1").y + 22;
    const six = columns.get(840 + 70 + 512)!;
    expect((six[0] + six[5] + 44) / 2).toBeCloseTo(conceptCentre, 9);
  });

  it("bows the shown column outwards", () => {
    const one = buildMindMap([card("only", "m")], new Map(), new Map());
    expect(pos(one, "f:only").x).toBe(910);
    const twelve = buildMindMap(Array.from({ length: 12 }, (_, i) => card(`k${i}`, "m")), new Map(), new Map());
    expect(pos(twelve, "f:k0").x).toBe(840);
    expect(pos(twelve, "f:k11").x).toBe(840);
    expect(pos(twelve, "f:k5").x).toBeCloseTo(909.4, 1);
  });

  it("groups cards without a material as Unsorted and centres the root", () => {
    const graph = buildMindMap([card("a", null), card("b", "m2")], new Map([["m2", { id: "m2", title: "Biology" }]]), new Map());
    expect(graph.nodes.find((n) => n.id === "m:unsorted")!.data.label).toBe("Unsorted");
    expect(graph.nodes.find((n) => n.id === "m:m2")!.data.label).toBe("Biology");
    // Two groups of height 52 with a gap of 56: total 160, root at 160 / 2 − 28.
    expect(pos(graph, "root")).toEqual({ x: 200, y: 52 });
    const untitled = buildMindMap([card("a", "0123456789abcdefXYZ")], new Map(), new Map());
    expect(untitled.nodes.find((n) => n.type === "material")!.data.label).toBe("0123456789abcdef…");
  });
});

describe("buildKnowledgeGraph", () => {
  it("merges concepts by lower case, labelled as first met, and skips folders that no longer exist", () => {
    const notes = [
      note("n1", { created_at: 2, concept_ids_json: '["Memory"]', folder_id: "gone" }),
      note("n2", { created_at: 1, concept_ids_json: '["memory", "Sleep"]' }),
    ];
    const graph = buildKnowledgeGraph(notes, [{ id: "f1", name: "Empty" }], [], new Map(), null);
    const concepts = graph.nodes.filter((n) => n.type === "concept");
    expect(concepts.map((n) => [n.id, n.data.label])).toEqual([
      ["concept:memory", "Memory"],
      ["concept:sleep", "Sleep"],
    ]);
    expect(graph.nodes.some((n) => n.id === "folder:f1")).toBe(false);
    expect(graph.edges.some((e) => e.source === "folder:gone")).toBe(false);
    expect(graph.nodes.find((n) => n.id === "folder:__unfiled__")!.data.noteCount).toBe(1);
    expect(concepts[0].data).toMatchObject({ degree: 2, weight: 1 / 3 });
  });

  it("draws only links between concepts of the chosen material's notes", () => {
    const notes = [
      note("n1", { material_id: "m1", concept_ids_json: '["a", "b"]' }),
      note("n2", { material_id: "m2", concept_ids_json: '["c"]' }),
    ];
    const links = [
      { from_concept: "A", to_concept: "B" },
      { from_concept: "a", to_concept: "c" },
    ];
    const graph = buildKnowledgeGraph(notes, [], links, new Map([["m1", { id: "m1", title: " Book " }]]), "m1");
    expect(graph.edges.map((e) => e.id)).toEqual([
      "e:folder:__unfiled__->note:n1",
      "e:note:n1->concept:a",
      "e:note:n1->concept:b",
      "e:note:n1->material:m1",
      "e:concept:a->concept:b",
    ]);
    expect(graph.nodes.find((n) => n.id === "material:m1")!.data.label).toBe("Book");
  });

  it("ignores concept links without both texts", () => {
    const links = [{ from_concept: null, to_concept: "x" }, { from_concept: "a", to_concept: "" }, { from_concept: "a", to_concept: "b" }] as unknown as { from_concept: string; to_concept: string }[];
    const graph = buildKnowledgeGraph([], [], links, new Map(), null);
    expect(graph.edges.map((e) => e.id)).toEqual(["e:concept:a->concept:b"]);
  });

  it("keys the same data alike so a refetch does not lay out again", () => {
    const notes = [note("n1", { concept_ids_json: '["x"]' })];
    const a = buildKnowledgeGraph(notes, [], [], new Map(), null);
    const b = buildKnowledgeGraph(notes.map((n) => ({ ...n })), [], [], new Map(), null);
    expect(graphKey(a)).toBe(graphKey(b));
    const c = buildKnowledgeGraph([note("n1", { concept_ids_json: '["y"]' })], [], [], new Map(), null);
    expect(graphKey(c)).not.toBe(graphKey(a));
  });
});
