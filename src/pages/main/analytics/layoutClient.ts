// Lays out a graph in a worker so that a large map never blocks the page. The newest request
// wins: a layout asked for while an older one runs supersedes it, and the older answer is
// dropped. Where workers are not available the layout runs in place.

import { forceLayout, type LayoutLink, type LayoutOptions, type XY } from "./graphs";

type Pending = { resolve: (positions: Map<string, XY>) => void; reject: (error: Error) => void };

let worker: Worker | null = null;
let nextId = 1;
let latest = 0;
const pending = new Map<number, Pending>();

function getWorker(): Worker | null {
  if (worker) return worker;
  if (typeof Worker === "undefined") return null;
  try {
    worker = new Worker(new URL("./forceLayout.worker.ts", import.meta.url), { type: "module" });
  } catch {
    return null;
  }
  worker.onmessage = (event: MessageEvent<{ id: number; positions: Array<[string, XY]> }>) => {
    const entry = pending.get(event.data.id);
    pending.delete(event.data.id);
    entry?.resolve(new Map(event.data.positions));
  };
  worker.onerror = () => {
    for (const entry of pending.values()) entry.reject(new Error("the layout could not be computed"));
    pending.clear();
    worker?.terminate();
    worker = null;
  };
  return worker;
}

/** Positions for the graph; resolves to null when a newer request superseded this one. */
export function layoutGraph(ids: string[], links: LayoutLink[], options: LayoutOptions): Promise<Map<string, XY> | null> {
  const id = nextId++;
  latest = id;
  const target = getWorker();
  if (!target) return Promise.resolve(forceLayout(ids, links, options));
  return new Promise<Map<string, XY>>((resolve, reject) => {
    pending.set(id, { resolve, reject });
    target.postMessage({ id, ids, links, options });
  }).then((positions) => (id === latest ? positions : null));
}
