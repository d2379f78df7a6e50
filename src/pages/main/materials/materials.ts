// The Materials list: shown names, source badges, the source filter, the search and the order.

import type { Material } from "../../../lib/bindings";
import { formatDate } from "../../../lib/format";

export type MaterialRow = Pick<Material, "id" | "kind" | "title" | "source_uri" | "source" | "updated_at">;

export type BadgeIcon = "video" | "headphones" | "monitor" | "book-open" | "smartphone" | "dot";
export interface SourceBadge {
  label: string;
  icon: BadgeIcon;
}

/** The trimmed title; else the last segment of the source address; else kind and date. */
export function materialDisplayName(m: MaterialRow): string {
  const title = (m.title ?? "").trim();
  if (title !== "") return title;
  const uri = m.source_uri ?? "";
  if (uri.trim() !== "") {
    const parts = uri.split(/[/\\]/);
    const last = parts[parts.length - 1];
    return last === "" ? uri : last;
  }
  return `${m.kind} · ${formatDate(m.updated_at)}`;
}

export function materialSourceBadge(m: Pick<MaterialRow, "kind" | "source">): SourceBadge {
  if (m.kind === "video") return { label: "Watched", icon: "video" };
  if (m.kind === "audio") return { label: "Listened", icon: "headphones" };
  switch (m.source) {
    case "system":
      return { label: "On-screen", icon: "monitor" };
    case "hardcopy":
      return { label: "Hard copy", icon: "book-open" };
    case "mobile":
      return { label: "Mobile", icon: "smartphone" };
  }
  return { label: m.source, icon: "dot" };
}

const isMedia = (m: Pick<MaterialRow, "kind">) => m.kind === "video" || m.kind === "audio";

export type FilterKey = "all" | "system" | "hardcopy" | "media";
export const FILTERS: { key: FilterKey; label: string; keeps: (m: MaterialRow) => boolean }[] = [
  { key: "all", label: "All", keeps: () => true },
  { key: "system", label: "On-screen", keeps: (m) => m.source === "system" && !isMedia(m) },
  { key: "hardcopy", label: "Hard copy", keeps: (m) => m.source === "hardcopy" },
  { key: "media", label: "Watched & listened", keeps: isMedia },
];

export type SortKey = "recent" | "oldest" | "name";
export const SORTS: { key: SortKey; label: string }[] = [
  { key: "recent", label: "Recently updated" },
  { key: "oldest", label: "Oldest first" },
  { key: "name", label: "Name (A–Z)" },
];

/** The rows to show: the filter, then the search, then the order. */
export function visibleMaterials<T extends MaterialRow>(rows: readonly T[], filter: FilterKey, search: string, sort: SortKey): T[] {
  const keeps = (FILTERS.find((f) => f.key === filter) ?? FILTERS[0]).keeps;
  const needle = search.trim().toLowerCase();
  const named = rows.filter(keeps).map((row) => ({ row, name: materialDisplayName(row) }));
  const found =
    needle === ""
      ? named
      : named.filter(({ row, name }) =>
          [name, row.kind, row.source_uri ?? "", materialSourceBadge(row).label].some((t) => t.toLowerCase().includes(needle)),
        );
  if (sort === "name") {
    const collator = new Intl.Collator();
    found.sort((a, b) => collator.compare(a.name, b.name));
  } else {
    const dir = sort === "oldest" ? 1 : -1;
    found.sort((a, b) => dir * (a.row.updated_at - b.row.updated_at));
  }
  return found.map((f) => f.row);
}

/** The line shown when filtering leaves nothing. */
export function noMatchText(search: string): string {
  const s = search.trim();
  return `No materials match ${s === "" ? "this filter" : `“${s}”`}.`;
}

/** The query keys a create or a rename refreshes. */
export const CHANGED_KEYS: readonly (readonly string[])[] = [["materials"], ["analytics", "materials"], ["analytics", "all-flashcards"], ["sessions"]];

/** The query keys a delete refreshes: the change keys and everything made from the material. */
export function deletedKeys(id: string): (readonly string[])[] {
  return [
    ...CHANGED_KEYS,
    ["flashcards"], ["assessments"], ["assessment-metrics"], ["notes"], ["backlog"],
    ["material-paragraphs", id], ["material-document", id],
  ];
}
