// Options of the material picker: one per material an item list refers to, with its count.

import type { Material } from "../../../lib/bindings";

export interface MaterialOption {
  /** A material id, "unsorted" for items without a material, or "all". */
  id: string;
  label: string;
  count: number;
  /** The material's `kind` and `source`; empty when the material is unknown. */
  kind: string;
  source: string;
}

export type MaterialsById = ReadonlyMap<string, Material> | Readonly<Record<string, Material>>;

function lookup(materials: MaterialsById, id: string): Material | undefined {
  if (materials instanceof Map) return materials.get(id);
  return Object.prototype.hasOwnProperty.call(materials, id) ? (materials as Record<string, Material>)[id] : undefined;
}

/** A map from id to material. */
export function byId(materials: readonly Material[] | undefined): Map<string, Material> {
  return new Map((materials ?? []).map((m) => [m.id, m]));
}

/** The trimmed title; else the last segment of the address; else the id's first 8 characters and "…". */
export function materialLabel(material: Pick<Material, "title" | "source_uri"> | null | undefined, id: string): string {
  const title = material?.title?.trim() ?? "";
  if (title !== "") return title;
  const uri = material?.source_uri?.trim() ?? "";
  if (uri !== "") {
    const parts = uri.split(/[/\\]/);
    const last = parts[parts.length - 1];
    return last === "" ? uri : last;
  }
  return `${id.slice(0, 8)}…`;
}

export function materialOptions(counts: ReadonlyMap<string, number>, materials: MaterialsById): MaterialOption[] {
  const out: MaterialOption[] = [];
  for (const [id, count] of counts) {
    const m = id === "unsorted" ? undefined : lookup(materials, id);
    out.push({ id, count, label: id === "unsorted" ? "Unsorted" : materialLabel(m, id), kind: m?.kind ?? "", source: m?.source ?? "" });
  }
  return out;
}

export interface WithMaterial {
  material_id?: string | null;
}

const materialOf = (item: WithMaterial) => (item.material_id ? item.material_id : "unsorted");

export function countByMaterial(items: readonly WithMaterial[], materials: MaterialsById): MaterialOption[] {
  const counts = new Map<string, number>();
  for (const item of items) {
    const id = materialOf(item);
    counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  return materialOptions(counts, materials);
}

export function inMaterial(item: WithMaterial, selected: string): boolean {
  return selected === "all" || materialOf(item) === selected;
}

export type MaterialChip = "all" | "documents" | "web" | "media" | "hardcopy" | "apps";

export const CHIPS: { id: Exclude<MaterialChip, "all">; label: string }[] = [
  { id: "documents", label: "Documents" },
  { id: "web", label: "Web" },
  { id: "media", label: "Watched & listened" },
  { id: "hardcopy", label: "Hard copy" },
  { id: "apps", label: "Apps" },
];

export function matchesChip(o: Pick<MaterialOption, "kind" | "source">, chip: MaterialChip): boolean {
  switch (chip) {
    case "all":
      return true;
    case "documents":
      return o.source !== "hardcopy" && (o.kind === "document" || o.kind === "pdf");
    case "web":
      return o.kind === "web";
    case "media":
      return o.kind === "video" || o.kind === "audio";
    case "hardcopy":
      return o.source === "hardcopy";
    case "apps":
      return o.kind === "app";
  }
}

/** The chips to offer: those matching at least one option, preceded by "All", only when two or more match. */
export function offeredChips(options: readonly MaterialOption[]): MaterialChip[] {
  const matching = CHIPS.filter((c) => options.some((o) => matchesChip(o, c.id))).map((c) => c.id);
  return matching.length >= 2 ? ["all", ...matching] : [];
}

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

/** The list's entries: sorted by label, filtered by chip and search. */
export function pickerEntries(options: readonly MaterialOption[], chip: MaterialChip, search: string, allowAll: boolean): MaterialOption[] {
  const q = search.trim().toLowerCase();
  const list = options
    .filter((o) => matchesChip(o, chip) && (q === "" || o.label.toLowerCase().includes(q)))
    .sort((a, b) => collator.compare(a.label, b.label));
  if (allowAll && q === "" && chip === "all") {
    list.unshift({ id: "all", label: "All materials", count: options.reduce((s, o) => s + o.count, 0), kind: "", source: "" });
  }
  return list;
}
