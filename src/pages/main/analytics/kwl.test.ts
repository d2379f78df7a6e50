import { describe, expect, it } from "vitest";
import { ageStamp, defaultMaterial, masteryRing, parseKwlPayload } from "./kwl";

describe("parseKwlPayload", () => {
  it.each([
    ["not JSON", "{oops", null],
    ["not a string", 42, null],
    ["JSON null", "null", null],
    ["a list", "[1,2]", null],
    ["no material id", '{"material_title":"Cells"}', null],
  ])("%s gives no chart", (_name, payload, chart) => {
    expect(parseKwlPayload(payload)).toBe(chart);
  });

  it("keeps the well-formed items and drops the rest", () => {
    const chart = parseKwlPayload(
      JSON.stringify({
        material_id: "m1",
        mastery: "high",
        policy_action: "  ",
        know: [{ text: "Osmosis", note: "solid" }, { text: "" }, { nope: 1 }, null, "Diffusion"],
        want: "everything",
        learned: [{ text: "ATP", note: 7 }],
        computed_at: 1700000000000,
      }),
    );
    expect(chart).toEqual({
      material_id: "m1",
      material_title: "",
      mastery: undefined,
      policy_action: undefined,
      status_sig: undefined,
      computed_at: 1700000000000,
      summary: undefined,
      know: [{ text: "Osmosis", note: "solid" }, { text: "Diffusion" }],
      want: [],
      learned: [{ text: "ATP", note: null }],
    });
  });
});

describe("KWL figures", () => {
  it.each([
    [1.3, 100, 130],
    [undefined, 0, 0],
    [Number.NaN, 0, 0],
    [-0.2, 0, 0],
    [0.5, 50, 65],
    [0.456, 46, 60],
  ])("mastery %s shows %d%% at hue %d", (mastery, pct, hue) => {
    expect(masteryRing(mastery)).toEqual({ pct, hue });
  });

  const NOW = 1_800_000_000_000;
  it.each([
    [undefined, null],
    [0, null],
    [NOW - 59_000, "Updated just now"],
    [NOW + 5_000, "Updated just now"],
    [NOW - 60_000, "Updated 1m ago"],
    [NOW - 59 * 60_000, "Updated 59m ago"],
    [NOW - 3_600_000, "Updated 1h ago"],
    [NOW - 86_400_000 * 3 - 5, "Updated 3d ago"],
  ])("age of %s", (at, text) => {
    expect(ageStamp(at, NOW)).toBe(text);
  });

  it("selects the first of the materials with the most cards", () => {
    expect(defaultMaterial([{ id: "a", count: 3 }, { id: "b", count: 7 }, { id: "c", count: 7 }])).toBe("b");
    expect(defaultMaterial([])).toBeNull();
  });
});
