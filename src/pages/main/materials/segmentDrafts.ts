// Corrections typed into a material's segments, kept for the page's life apart from the rows that
// show them. A row goes when its tab is left (a sidebar click, a "navigate" event) or its
// material is closed; the text typed into it stays here until it is saved, cancelled or
// discarded, and the row shows it again when the material opens anew. A save still running when
// its row went finishes here too, and the row shown by then follows its outcome.

export interface SegmentDraft {
  materialId: string;
  text: string;
  /** The last attempt to save it failed. */
  failed: boolean;
  /** A save of `text` is running. */
  saving: boolean;
}

const drafts = new Map<string, SegmentDraft>();
const listeners = new Map<string, Set<() => void>>();

function changed(segmentId: string): void {
  for (const l of [...(listeners.get(segmentId) ?? [])]) l();
}

export const segmentDrafts = {
  get: (segmentId: string): SegmentDraft | undefined => drafts.get(segmentId),
  set(segmentId: string, draft: SegmentDraft): void {
    drafts.set(segmentId, draft);
    changed(segmentId);
  },
  delete(segmentId: string): void {
    if (drafts.delete(segmentId)) changed(segmentId);
  },
  /** Calls `onChange` whenever the segment's kept draft changes; returns the function that stops it. */
  watch(segmentId: string, onChange: () => void): () => void {
    const set = listeners.get(segmentId) ?? new Set();
    set.add(onChange);
    listeners.set(segmentId, set);
    return () => {
      set.delete(onChange);
      if (set.size === 0) listeners.delete(segmentId);
    };
  },
  /** The material whose segments hold kept text, the one typed into last; null when none. */
  materialWithDrafts(): string | null {
    let last: string | null = null;
    for (const d of drafts.values()) last = d.materialId;
    return last;
  },
  has: (materialId: string): boolean => [...drafts.values()].some((d) => d.materialId === materialId),
  /** Throws away what the material's segments hold (the learner chose to discard it). */
  discard(materialId: string): void {
    for (const [id, d] of [...drafts]) if (d.materialId === materialId) segmentDrafts.delete(id);
  },
  clearForTests(): void {
    drafts.clear();
    listeners.clear();
  },
};
