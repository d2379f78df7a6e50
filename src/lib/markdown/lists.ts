// Lists nested by indentation, as CommonMark nests them: an item belongs inside the item above it
// when it is indented at least to that item's text (two spaces under "- ", three under "1. ").
// Under a numbered item two spaces are enough as well, as many writers indent. A line that is
// inside no open item at its depth starts a sibling, or a new list where the kind changes.

export interface ListLine {
  /** Columns of white space before the marker (a tab goes on to the next multiple of four). */
  indent: number;
  ordered: boolean;
  /** The number written before the dot; 1 for bullets. */
  number: number;
  text: string;
  /** How far a line must be indented to lie inside this item. */
  inside: number;
}

export interface ListTree {
  ordered: boolean;
  /** The number the first item was written with. */
  start: number;
  items: ListTreeItem[];
}

export interface ListTreeItem {
  text: string;
  /** The lists nested in this item, in order. */
  lists: ListTree[];
}

const ITEM = /^([ \t]*)([-*+]|\d{1,9}\.)(?:([ \t]+)(.*))?$/;

function columns(white: string, from = 0): number {
  let col = from;
  for (const ch of white) col = ch === "\t" ? col + 4 - (col % 4) : col + 1;
  return col;
}

/** A list item's line (an empty item too: a marker alone), or null. */
export function readListLine(line: string): ListLine | null {
  const m = ITEM.exec(line);
  if (!m) return null;
  const indent = columns(m[1]);
  const marker = m[2];
  const ordered = marker !== "-" && marker !== "*" && marker !== "+";
  const afterMarker = indent + marker.length;
  const gap = m[3] === undefined ? 1 : columns(m[3], afterMarker) - afterMarker;
  // Five blanks or more after the marker: the text starts after the first.
  const textAt = afterMarker + (gap > 4 ? 1 : gap);
  return {
    indent,
    ordered,
    number: ordered ? Number(marker.slice(0, -1)) : 1,
    text: m[4] ?? "",
    inside: ordered ? Math.min(textAt, indent + 2) : textAt,
  };
}

/** The lists a run of consecutive item lines makes, at most `maxDepth` lists deep. */
export function buildLists(lines: ListLine[], maxDepth = 12): ListTree[] {
  const root: ListTree[] = [];
  const open: Array<{ item: ListTreeItem; list: ListTree; inside: number }> = [];
  for (const line of lines) {
    let depth = 0;
    while (depth < open.length && depth < maxDepth - 1 && line.indent >= open[depth].inside) depth++;
    const container = depth === 0 ? root : open[depth - 1].item.lists;
    const sibling = open[depth];
    let list: ListTree;
    if (sibling && sibling.list.ordered === line.ordered && container[container.length - 1] === sibling.list) {
      list = sibling.list;
    } else {
      list = { ordered: line.ordered, start: line.number, items: [] };
      container.push(list);
    }
    const item: ListTreeItem = { text: line.text, lists: [] };
    list.items.push(item);
    open.length = depth;
    open.push({ item, list, inside: line.inside });
  }
  return root;
}
