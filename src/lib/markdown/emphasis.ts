// Emphasis and strong text by the delimiter-run rules of CommonMark: which runs of "*" and "_"
// may open or close (left- and right-flanking, and an underscore never inside a word), which
// closer matches which opener (the nearest, with the rule of three for runs that could do
// both), and how runs of three or more split into strong text and emphasis. One departure: a
// word written between doubled underscores and nothing else ("__init__", "__name__") is a name,
// not strong text, as it is in every text about Python. Emphasis does not run across a line
// feed.
//
// Both readers of the pages use it: the display of the backend's Markdown and the note editor's
// reader. Each finds its own atoms first (escapes, code, links, its marks), which emphasis
// encloses but never enters.

export type Marker = "*" | "_";

export type EmphasisNode<A> =
  | { kind: "text"; text: string }
  | { kind: "atom"; atom: A }
  | { kind: "em" | "strong"; marker: Marker; children: EmphasisNode<A>[] };

/**
 * What starts at `at` of `s` besides emphasis: an atom that emphasis treats as one piece, or a
 * text that stands as written (an escaped character); null where nothing does.
 */
export type AtomReader<A> = (s: string, at: number) => { atom: A; length: number } | { text: string; length: number } | null;

interface Slot<A> {
  node: EmphasisNode<A>;
  prev: Slot<A> | null;
  next: Slot<A> | null;
  delim: Delim<A> | null;
}

interface Delim<A> {
  slot: Slot<A>;
  char: Marker;
  count: number;
  readonly length: number;
  readonly canOpen: boolean;
  readonly canClose: boolean;
  readonly line: number;
  prev: Delim<A> | null;
  next: Delim<A> | null;
}

const isSpace = (c: string) => /\s/u.test(c);
const isPunctuation = (c: string) => /[\p{P}\p{S}]/u.test(c);
const NAME = /^[\p{L}\p{N}_]+$/u;

/**
 * How a run of markers is told to open or close. "commonmark": CommonMark's flanking rules.
 * "notes": the note editor's own Markdown, whose writer puts every marker right against the text
 * it marks: a run opens unless a blank follows it and closes unless a blank comes before it, so
 * that marked text may begin or end with punctuation inside a word ("x*(y)*z"). An underscore
 * still never opens or closes inside a word.
 */
export type Flanking = "commonmark" | "notes";

/** Emphasis, strong text, atoms and text of one stretch, in order. */
export function emphasise<A>(s: string, atomAt: AtomReader<A>, flanking: Flanking = "commonmark"): EmphasisNode<A>[] {
  const head: Slot<A> = { node: { kind: "text", text: "" }, prev: null, next: null, delim: null };
  let tail = head;
  const append = (node: EmphasisNode<A>): Slot<A> => {
    const slot: Slot<A> = { node, prev: tail, next: null, delim: null };
    tail.next = slot;
    tail = slot;
    return slot;
  };
  let firstDelim: Delim<A> | null = null;
  let lastDelim: Delim<A> | null = null;
  let text = "";
  let line = 0;
  const flush = () => {
    if (text !== "") append({ kind: "text", text });
    text = "";
  };

  let i = 0;
  while (i < s.length) {
    const c = s[i];
    if (c === "*" || c === "_") {
      let j = i;
      while (s[j] === c) j++;
      const before = i === 0 ? " " : s[i - 1];
      const after = j >= s.length ? " " : s[j];
      const strict = flanking === "commonmark";
      const left = !isSpace(after) && (!strict || !isPunctuation(after) || isSpace(before) || isPunctuation(before));
      const right = !isSpace(before) && (!strict || !isPunctuation(before) || isSpace(after) || isPunctuation(after));
      const canOpen = c === "*" ? left : left && (!right || isPunctuation(before));
      const canClose = c === "*" ? right : right && (!left || isPunctuation(after));
      flush();
      const slot = append({ kind: "text", text: s.slice(i, j) });
      if (canOpen || canClose) {
        const d: Delim<A> = { slot, char: c, count: j - i, length: j - i, canOpen, canClose, line, prev: lastDelim, next: null };
        slot.delim = d;
        if (lastDelim) lastDelim.next = d;
        else firstDelim = d;
        lastDelim = d;
      }
      i = j;
      continue;
    }
    const found = atomAt(s, i);
    if (found && found.length > 0) {
      for (let k = i; k < i + found.length; k++) if (s[k] === "\n") line++;
      if ("atom" in found) {
        flush();
        append({ kind: "atom", atom: found.atom });
      } else {
        text += found.text;
      }
      i += found.length;
      continue;
    }
    if (c === "\n") line++;
    text += c;
    i++;
  }
  flush();

  const unlink = (d: Delim<A>) => {
    if (d.prev) d.prev.next = d.next;
    else firstDelim = d.next;
    if (d.next) d.next.prev = d.prev;
    else lastDelim = d.prev;
  };
  const removeSlot = (slot: Slot<A>) => {
    slot.prev!.next = slot.next;
    if (slot.next) slot.next.prev = slot.prev;
    else tail = slot.prev!;
  };
  // A name between doubled underscores (one word, nothing else inside) is text, runs and all.
  for (let d = firstDelim as Delim<A> | null; d && d.next; d = d.next) {
    const e: Delim<A> = d.next;
    const inner = d.slot.next!;
    if (d.char === "_" && e.char === "_" && d.length === 2 && e.length === 2 && d.canOpen && e.canClose &&
        inner.next === e.slot && inner.node.kind === "text" && NAME.test(inner.node.text)) {
      unlink(d);
      unlink(e);
      d = e;
    }
  }

  // The lowest opener worth trying again for a closer of a kind, so that no run is looked at twice.
  const bottom = new Map<string, Delim<A> | null>();
  let closer = firstDelim as Delim<A> | null;
  while (closer) {
    if (!closer.canClose) {
      closer = closer.next;
      continue;
    }
    const key = `${closer.char}${closer.canOpen ? 1 : 0}${closer.length % 3}`;
    const floor = bottom.has(key) ? bottom.get(key)! : undefined;
    let opener = closer.prev;
    let found: Delim<A> | null = null;
    while (opener && opener !== floor) {
      if (opener.char === closer.char && opener.canOpen && opener.line === closer.line) {
        const odd =
          (closer.canOpen || opener.canClose) &&
          (opener.length + closer.length) % 3 === 0 &&
          !(opener.length % 3 === 0 && closer.length % 3 === 0);
        if (!odd) {
          found = opener;
          break;
        }
      }
      opener = opener.prev;
    }
    if (!found) {
      bottom.set(key, closer.prev);
      const next = closer.next;
      if (!closer.canOpen) unlink(closer);
      closer = next;
      continue;
    }
    const use = closer.count >= 2 && found.count >= 2 ? 2 : 1;
    found.count -= use;
    closer.count -= use;
    (found.slot.node as { text: string }).text = found.char.repeat(found.count);
    (closer.slot.node as { text: string }).text = closer.char.repeat(closer.count);
    // Everything between the two runs goes into the new element, right after the opener.
    const children: EmphasisNode<A>[] = [];
    for (let s2 = found.slot.next; s2 && s2 !== closer.slot; s2 = s2.next) children.push(s2.node);
    const wrapped: Slot<A> = { node: { kind: use === 2 ? "strong" : "em", marker: found.char, children }, prev: found.slot, next: closer.slot, delim: null };
    found.slot.next = wrapped;
    closer.slot.prev = wrapped;
    for (let d = found.next; d && d !== closer; d = d.next) unlink(d);
    if (found.count === 0) {
      unlink(found);
      removeSlot(found.slot);
    }
    if (closer.count === 0) {
      const next = closer.next;
      unlink(closer);
      removeSlot(closer.slot);
      closer = next;
    }
  }

  const nodes: EmphasisNode<A>[] = [];
  for (let slot = head.next; slot; slot = slot.next) nodes.push(slot.node);
  return tidy(nodes);
}

/** Adjacent texts joined, empty ones dropped, inside every element too. */
function tidy<A>(nodes: EmphasisNode<A>[]): EmphasisNode<A>[] {
  const out: EmphasisNode<A>[] = [];
  for (const node of nodes) {
    if (node.kind === "text") {
      if (node.text === "") continue;
      const last = out[out.length - 1];
      if (last && last.kind === "text") last.text += node.text;
      else out.push({ kind: "text", text: node.text });
    } else if (node.kind === "atom") {
      out.push(node);
    } else {
      out.push({ ...node, children: tidy(node.children) });
    }
  }
  return out;
}
