// Runs the knowledge map's force layout off the page's main thread.
import { forceLayout, type LayoutLink, type LayoutOptions } from "./graphs";

type Request = { id: number; ids: string[]; links: LayoutLink[]; options: LayoutOptions };

self.onmessage = (event: MessageEvent<Request>) => {
  const { id, ids, links, options } = event.data;
  const positions = forceLayout(ids, links, options);
  (self as unknown as Worker).postMessage({ id, positions: Array.from(positions.entries()) });
};
