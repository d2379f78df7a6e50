// The two graphs of the Analytics view, as plain data: the mind map (materials, their concept
// groups and flashcards, laid out in columns) and the knowledge map (folders, notes, concepts,
// materials and concept links, placed by a force-directed layout). Pure functions only, so the
// layout can also run in a worker.

import type { ConceptLink, Flashcard, Material, Note, NoteFolder, Recall } from "../../../lib/bindings";

export type XY = { x: number; y: number };

/** A text longer than n characters: its first n − 1 followed by "…"; a missing one: empty. */
export function cut(text: string | null | undefined, n: number): string {
  const value = text ?? "";
  return value.length > n ? `${value.slice(0, n - 1)}…` : value;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** A JSON array of texts, or none for anything else. */
export function textList(json: string | null | undefined): string[] {
  if (typeof json !== "string") return [];
  try {
    const value: unknown = JSON.parse(json);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string" && v.trim() !== "") : [];
  } catch {
    return [];
  }
}

// ---- Force layout ------------------------------------------------------------------------------

export type LayoutLink = { source: string; target: string; weight?: number };
export type LayoutOptions = { spacing?: number; iterations?: number };

/** Iterations of the layout for N nodes: about 60 million pair evaluations in all, 60 to 420. */
export function layoutIterations(n: number): number {
  return Math.max(60, Math.min(420, Math.round(60_000_000 / Math.max(1, (n * (n - 1)) / 2))));
}

/**
 * Positions for `ids` by a force-directed layout: pairwise repulsion S² / d, attraction d² / S
 * along the links (times their weight), a slight pull towards the origin, and a step limit
 * that cools to zero. Deterministic: the same input gives the same positions.
 */
export function forceLayout(ids: readonly string[], links: readonly LayoutLink[], options: LayoutOptions = {}): Map<string, XY> {
  const out = new Map<string, XY>();
  const n = ids.length;
  if (n === 0) return out;
  if (n === 1) {
    out.set(ids[0], { x: 0, y: 0 });
    return out;
  }
  // A spacing that is not a finite positive number would turn every position into NaN.
  const S = typeof options.spacing === "number" && Number.isFinite(options.spacing) && options.spacing > 0 ? options.spacing : 150;
  const index = new Map<string, number>();
  ids.forEach((id, i) => {
    if (!index.has(id)) index.set(id, i);
  });
  const x = new Float64Array(n);
  const y = new Float64Array(n);
  const golden = Math.PI * (3 - Math.sqrt(5));
  for (let i = 0; i < n; i++) {
    const r = S * Math.sqrt(i + 0.5) * 0.85;
    x[i] = r * Math.cos(i * golden);
    y[i] = r * Math.sin(i * golden);
  }
  const edges: Array<[number, number, number]> = [];
  for (const link of links) {
    const a = index.get(link.source);
    const b = index.get(link.target);
    if (a === undefined || b === undefined || a === b) continue;
    const w = link.weight ?? 1;
    edges.push([a, b, Number.isFinite(w) && w >= 0 ? w : 1]);
  }
  const asked = options.iterations;
  const iterations = typeof asked === "number" && Number.isFinite(asked) && asked >= 0 ? Math.floor(asked) : layoutIterations(n);
  const fx = new Float64Array(n);
  const fy = new Float64Array(n);
  const S2 = S * S;
  let limit = 1.1 * S;
  const cooling = (1.1 * S) / (iterations + 1);
  for (let it = 0; it < iterations; it++) {
    fx.fill(0);
    fy.fill(0);
    for (let i = 0; i < n; i++) {
      for (let j = i + 1; j < n; j++) {
        let dx = x[i] - x[j];
        let dy = y[i] - y[j];
        let d2 = dx * dx + dy * dy;
        if (d2 < 0.01) {
          dx = (j - i) % 2 === 0 ? 0.1 : -0.1;
          dy = 0.1;
          d2 = dx * dx + dy * dy;
        }
        const d = Math.sqrt(d2);
        const f = S2 / d;
        const ux = (dx / d) * f;
        const uy = (dy / d) * f;
        fx[i] += ux;
        fy[i] += uy;
        fx[j] -= ux;
        fy[j] -= uy;
      }
    }
    for (const [a, b, w] of edges) {
      const dx = x[a] - x[b];
      const dy = y[a] - y[b];
      const d = Math.sqrt(dx * dx + dy * dy) || 0.01;
      const f = ((d * d) / S) * w;
      const ux = (dx / d) * f;
      const uy = (dy / d) * f;
      fx[a] -= ux;
      fy[a] -= uy;
      fx[b] += ux;
      fy[b] += uy;
    }
    for (let i = 0; i < n; i++) {
      const gx = fx[i] - 0.018 * x[i];
      const gy = fy[i] - 0.018 * y[i];
      const len = Math.sqrt(gx * gx + gy * gy) || 0.01;
      const step = Math.min(len, limit);
      x[i] += (gx / len) * step;
      y[i] += (gy / len) * step;
    }
    limit = Math.max(0, limit - cooling);
  }
  ids.forEach((id, i) => {
    if (index.get(id) === i) out.set(id, { x: x[i], y: y[i] });
  });
  return out;
}

// ---- Floating edges ----------------------------------------------------------------------------

export type Box = { x: number; y: number; width?: number; height?: number };
export type Side = "left" | "right" | "top" | "bottom";

/** Where the line from `node`'s centre towards `other`'s centre leaves `node`'s rectangle, and on which side. */
export function edgePoint(node: Box, other: Box): { x: number; y: number; side: Side } {
  const centre = (b: Box) => ({ x: b.x + (b.width ?? 0) / 2, y: b.y + (b.height ?? 0) / 2 });
  const c = centre(node);
  const o = centre(other);
  if (!node.width || !node.height) return { ...c, side: "bottom" };
  const s = node.width / 2;
  const a = node.height / 2;
  const u = (o.x - c.x) / (2 * s) - (o.y - c.y) / (2 * a);
  const v = (o.x - c.x) / (2 * s) + (o.y - c.y) / (2 * a);
  const sum = Math.abs(u) + Math.abs(v);
  const k = sum === 0 ? 1 : 1 / sum;
  const px = s * (k * u + k * v) + c.x;
  const py = a * (-k * u + k * v) + c.y;
  let side: Side = "bottom";
  if (Math.abs(px - node.x) <= 1) side = "left";
  else if (Math.abs(px - (node.x + node.width)) <= 1) side = "right";
  else if (Math.abs(py - node.y) <= 1) side = "top";
  return { x: px, y: py, side };
}

// ---- Mind map ----------------------------------------------------------------------------------

export type GraphNode = { id: string; type: string; position: XY; data: Record<string, unknown> };
export type GraphEdge = { id: string; source: string; target: string; style?: Record<string, unknown>; pull?: number };
export type Graph = { nodes: GraphNode[]; edges: GraphEdge[] };

export type CardFigures = { total: number; successes: number; rate: number };

/** Per-card recall figures: totals, successes (quality 3 or more) and their rate. */
export function cardFigures(recalls: readonly Pick<Recall, "flashcard_id" | "quality">[]): Map<string, CardFigures> {
  const out = new Map<string, CardFigures>();
  for (const r of recalls) {
    const f = out.get(r.flashcard_id) ?? { total: 0, successes: 0, rate: 0 };
    f.total += 1;
    if (r.quality >= 3) f.successes += 1;
    f.rate = f.successes / f.total;
    out.set(r.flashcard_id, f);
  }
  return out;
}

/** A card's success rate: its recall rate, else derived from its ease. */
export function successRate(ease: number | null | undefined, figures: CardFigures | undefined): number {
  if (figures && figures.total > 0) return figures.rate;
  return clamp(((ease ?? 2.5) - 1.3) / 1.5, 0, 1);
}

const COL = { root: 200, material: 420, concept: 620, card: 840 };
const ROW = 52; // row height 44 + gap 8
const SHOWN = 12;
const BULGE = 70;
const OVERFLOW_SPACING = 256;

type CardLike = Pick<Flashcard, "id" | "material_id" | "prompt" | "answer"> & { ease?: number | null };

/** The mind map's nodes and edges, every card placed (shown, overflow and the "more" node). */
export function buildMindMap(
  cards: readonly CardLike[],
  materials: ReadonlyMap<string, Pick<Material, "id" | "title">>,
  figures: ReadonlyMap<string, CardFigures>,
): Graph {
  const groups = new Map<string, CardLike[]>();
  for (const card of cards) {
    const id = card.material_id ?? "unsorted";
    const list = groups.get(id);
    if (list) list.push(card);
    else groups.set(id, [card]);
  }
  const nodes: GraphNode[] = [];
  const edges: GraphEdge[] = [];
  let y0 = 0;
  const placed: Array<() => void> = [];
  for (const [id, list] of groups) {
    const n = list.length;
    const k = Math.min(n, SHOWN);
    const f = k * ROW - 8;
    const g = Math.max(52, 44, f);
    const materialY = y0 + g / 2 - 26;
    const conceptY = y0 + g / 2 - 22;
    const firstY = y0 + g / 2 - f / 2;
    y0 += g + 56;
    placed.push(() => {
      const title = materials.get(id)?.title;
      const label = id === "unsorted" ? "Unsorted" : title && title.trim() !== "" ? title : `${id.slice(0, 16)}…`;
      nodes.push({ id: `m:${id}`, type: "material", position: { x: COL.material, y: materialY }, data: { label, materialId: id, page_count: n, expanded: false } });
      nodes.push({ id: `c:${id}`, type: "concept", position: { x: COL.concept, y: conceptY }, data: { label: plural(n, "card"), weight: n, materialId: id } });
      edges.push({ id: `e:root->m:${id}`, source: "root", target: `m:${id}`, style: { stroke: "var(--accent)", strokeWidth: 1.5, opacity: 0.45 } });
      edges.push({ id: `e:m:${id}->c:${id}`, source: `m:${id}`, target: `c:${id}`, style: { stroke: "var(--primary)", strokeWidth: 1.5, opacity: 0.6 } });
      const m = (k - 1) / 2;
      list.forEach((card, i) => {
        let position: XY;
        const overflow = i >= k;
        if (!overflow) {
          const t = m === 0 ? 0 : (i - m) / m;
          position = { x: COL.card + BULGE * (1 - t * t), y: firstY + i * ROW };
        } else {
          const j = i - k;
          const c = Math.floor(j / k) + 1;
          const r = j % k;
          const count = Math.min(k, n - k - (c - 1) * k);
          const h = count * ROW - 8;
          position = { x: COL.card + BULGE + c * OVERFLOW_SPACING, y: conceptY + 22 - h / 2 + r * ROW };
        }
        const fig = figures.get(card.id);
        nodes.push({
          id: `f:${card.id}`,
          type: "flashcard",
          position,
          data: {
            label: cut(card.prompt, 32),
            fullPrompt: card.prompt ?? "",
            answer: cut(card.answer, 64),
            fullAnswer: card.answer ?? "",
            ease: card.ease ?? 2.5,
            successRate: successRate(card.ease, fig),
            recallCount: fig?.total ?? 0,
            materialId: id,
            overflow,
          },
        });
        edges.push({ id: `e:c:${id}->f:${card.id}`, source: `c:${id}`, target: `f:${card.id}`, style: { stroke: "var(--secondary)", strokeWidth: 1.5, opacity: overflow ? 0.7 : 0.85 } });
      });
      if (n > k) {
        nodes.push({ id: `more:${id}`, type: "moreCards", position: { x: COL.card, y: firstY + k * ROW }, data: { count: n - k, materialId: id } });
        edges.push({ id: `e:c:${id}->more:${id}`, source: `c:${id}`, target: `more:${id}`, style: { stroke: "var(--border)", strokeWidth: 1, opacity: 0.4 } });
      }
    });
  }
  const total = groups.size === 0 ? 0 : y0 - 56;
  nodes.push({ id: "root", type: "root", position: { x: COL.root, y: total / 2 - 28 }, data: { label: "Tessarine" } });
  for (const place of placed) place();
  return { nodes, edges };
}

// ---- Knowledge map -----------------------------------------------------------------------------

export const UNFILED_FOLDER = "folder:__unfiled__";

type NoteLike = Pick<Note, "id" | "folder_id" | "title" | "source_text" | "concept_ids_json" | "material_id" | "created_at">;

/** The knowledge map's nodes and edges, before layout (positions at the origin). */
export function buildKnowledgeGraph(
  notes: readonly NoteLike[],
  folders: readonly Pick<NoteFolder, "id" | "name">[],
  links: readonly Pick<ConceptLink, "from_concept" | "to_concept">[],
  materials: ReadonlyMap<string, Pick<Material, "id" | "title">>,
  material: string | null,
): Graph {
  const considered = material === null ? notes.slice() : notes.filter((n) => n.material_id === material);
  considered.sort((a, b) => b.created_at - a.created_at);
  const concepts = new Set<string>();
  if (material !== null) for (const note of considered) for (const c of textList(note.concept_ids_json)) concepts.add(c.toLowerCase());

  const nodes: GraphNode[] = [];
  const seen = new Set<string>();
  const add = (id: string, type: string, data: Record<string, unknown>) => {
    if (seen.has(id)) return;
    seen.add(id);
    nodes.push({ id, type, position: { x: 0, y: 0 }, data });
  };
  const edges: GraphEdge[] = [];
  const edgeIds = new Set<string>();
  const link = (source: string, target: string, pull: number) => {
    const id = `e:${source}->${target}`;
    if (edgeIds.has(id)) return;
    edgeIds.add(id);
    edges.push({ id, source, target, pull });
  };

  const counts = new Map<string, number>();
  let unfiled = 0;
  for (const note of considered) {
    if (note.folder_id) counts.set(note.folder_id, (counts.get(note.folder_id) ?? 0) + 1);
    else unfiled += 1;
  }
  for (const folder of folders) {
    const count = counts.get(folder.id) ?? 0;
    if (count > 0) add(`folder:${folder.id}`, "folder", { label: folder.name, noteCount: count, folderId: folder.id });
  }
  if (unfiled > 0) add(UNFILED_FOLDER, "folder", { label: "Unfiled", noteCount: unfiled, folderId: null });

  for (const note of considered) {
    const title = note.title?.trim();
    const label = title ? title : note.source_text ? note.source_text.slice(0, 40) : "Note";
    const noteId = `note:${note.id}`;
    add(noteId, "note", { label, noteId: note.id });
    const folderNode = note.folder_id ? `folder:${note.folder_id}` : UNFILED_FOLDER;
    if (seen.has(folderNode)) link(folderNode, noteId, 1.4);
    for (const concept of textList(note.concept_ids_json)) {
      const id = `concept:${concept.toLowerCase()}`;
      add(id, "concept", { label: concept, weight: 0, materialId: note.material_id ?? null });
      link(noteId, id, 1);
    }
    const mat = note.material_id ? materials.get(note.material_id) : undefined;
    if (mat) {
      const id = `material:${mat.id}`;
      add(id, "material", { label: mat.title?.trim() ? mat.title.trim() : "Material", materialId: mat.id });
      link(noteId, id, 1.2);
    }
  }
  for (const l of links) {
    // A link row without both concept texts (a damaged row) links nothing.
    if (typeof l.from_concept !== "string" || typeof l.to_concept !== "string" || l.from_concept.trim() === "" || l.to_concept.trim() === "") continue;
    const from = l.from_concept.toLowerCase();
    const to = l.to_concept.toLowerCase();
    if (material !== null && !(concepts.has(from) && concepts.has(to))) continue;
    add(`concept:${from}`, "concept", { label: l.from_concept, weight: 0, materialId: null });
    add(`concept:${to}`, "concept", { label: l.to_concept, weight: 0, materialId: null });
    link(`concept:${from}`, `concept:${to}`, 1.8);
  }
  const degree = new Map<string, number>();
  for (const e of edges) {
    degree.set(e.source, (degree.get(e.source) ?? 0) + 1);
    degree.set(e.target, (degree.get(e.target) ?? 0) + 1);
  }
  for (const node of nodes) {
    if (node.type !== "concept") continue;
    const d = degree.get(node.id) ?? 0;
    node.data.degree = d;
    node.data.weight = d > 0 ? clamp(Math.log2(d) / 3, 0, 1) : 0;
  }
  return { nodes, edges };
}

/** A fingerprint of a graph's shape: two rebuilds with the same one need no new layout. */
export function graphKey(graph: Graph): string {
  return JSON.stringify([graph.nodes.map((n) => n.id), graph.edges.map((e) => [e.source, e.target, e.pull ?? 1])]);
}
