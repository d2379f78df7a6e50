// The mind map's staged reveal in virtual time: what is on screen when, for the start, unfolding,
// revealing the rest and folding, and everything at once with reduced motion.

import { afterEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { advance, useFakeTime } from "../../../test-support/shell";
import { buildMindMap } from "./graphs";
import { useMindMapReveal } from "./MindMapView";

afterEach(() => {
  vi.useRealTimers();
});

const card = (id: string, material_id: string) => ({ id, material_id, prompt: `p ${id}`, answer: "a" });
// Two materials: "a" with 14 cards (12 shown, 2 hidden), "b" with 1.
const GRAPH = buildMindMap([...Array.from({ length: 14 }, (_, i) => card(`a${i}`, "a")), card("b0", "b")], new Map(), new Map());

function mount(reduced: boolean) {
  const settle = vi.fn();
  const hook = renderHook(() => useMindMapReveal(GRAPH, true, reduced, settle));
  const shown = () => [...hook.result.current.phases.entries()].filter(([id]) => !id.startsWith("e:")).map(([id, p]) => (p === "exit" ? `${id}!` : id));
  return { hook, settle, shown };
}

describe("useMindMapReveal", () => {
  it("stages the start, the unfolding, the rest and the folding", async () => {
    useFakeTime();
    const { hook, settle, shown } = mount(false);
    await advance(79);
    expect(shown()).toEqual([]);
    await advance(1);
    expect(shown()).toEqual(["root"]);
    await advance(120); // 200 ms
    expect(shown()).toEqual(["root", "m:a"]);
    await advance(90); // 290 ms
    expect(shown()).toEqual(["root", "m:a", "m:b"]);
    expect(hook.result.current.phases.get("e:root->m:b")).toBe("in");
    await advance(229);
    expect(settle).toHaveBeenCalledTimes(1);
    await advance(1); // 200 + 90 × 2 + 140
    expect(settle).toHaveBeenCalledTimes(2);

    act(() => hook.result.current.toggle("a"));
    expect(hook.result.current.expanded.has("a")).toBe(true);
    expect(shown()).toContain("c:a");
    await advance(150);
    expect(shown().filter((id) => id.startsWith("f:"))).toEqual(["f:a0"]);
    await advance(55 * 11);
    expect(shown().filter((id) => id.startsWith("f:"))).toHaveLength(12);
    expect(shown()).not.toContain("more:a");
    await advance(55);
    expect(shown()).toContain("more:a");

    act(() => hook.result.current.reveal("a"));
    expect(shown()).toContain("more:a!");
    await advance(150 + 55);
    expect(shown().filter((id) => id.startsWith("f:"))).toHaveLength(14);
    await advance(440 - 205);
    expect(shown()).not.toContain("more:a!");

    act(() => hook.result.current.toggle("a"));
    expect(shown().filter((id) => id.endsWith("!"))).toHaveLength(14);
    expect(shown()).toContain("c:a");
    await advance(80);
    expect(shown()).toContain("c:a!");
    await advance(399);
    expect(shown()).toContain("c:a!");
    await advance(1); // 480 ms
    expect(shown()).toEqual(["root", "m:a", "m:b"]);
    expect(hook.result.current.expanded.has("a")).toBe(false);
  });

  it("folding during the staged unfold cancels the cards still to come", async () => {
    useFakeTime();
    const { hook, shown } = mount(false);
    await advance(400);
    act(() => hook.result.current.toggle("a"));
    await advance(150 + 55 * 3); // four cards out of twelve
    expect(shown().filter((id) => id.startsWith("f:"))).toHaveLength(4);
    act(() => hook.result.current.toggle("a"));
    expect(shown().filter((id) => id.startsWith("f:") && !id.endsWith("!"))).toEqual([]);
    for (let t = 0; t < 2000; t += 50) {
      await advance(50);
      expect(shown().filter((id) => (id.startsWith("f:") || id.startsWith("more:")) && !id.endsWith("!"))).toEqual([]);
    }
    expect(shown()).toEqual(["root", "m:a", "m:b"]);
    expect(hook.result.current.expanded.has("a")).toBe(false);
  });

  it("unfolding again while it folds starts the unfold over and leaves nothing behind", async () => {
    useFakeTime();
    const { hook, shown } = mount(false);
    await advance(400);
    act(() => hook.result.current.toggle("a"));
    await advance(1000);
    act(() => hook.result.current.reveal("a"));
    await advance(1000);
    act(() => hook.result.current.toggle("a")); // fold
    await advance(100);
    act(() => hook.result.current.toggle("a")); // and unfold before the fold ends
    await advance(2000);
    expect(shown().filter((id) => id.endsWith("!"))).toEqual([]);
    expect(shown().filter((id) => id.startsWith("f:"))).toHaveLength(12);
    expect(shown()).toContain("more:a");
    expect(hook.result.current.expanded.has("a")).toBe(true);
  });

  it("shows every step at once with reduced motion", async () => {
    useFakeTime();
    const { hook, shown } = mount(true);
    await advance(0);
    expect(shown()).toEqual(["root", "m:a", "m:b"]);
    act(() => hook.result.current.toggle("b"));
    expect(shown()).toEqual(["root", "m:a", "m:b", "c:b", "f:b0"]);
    act(() => hook.result.current.toggle("b"));
    expect(shown()).toEqual(["root", "m:a", "m:b"]);
  });
});
