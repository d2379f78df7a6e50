import { describe, expect, it } from "vitest";
import {
  correctionToSend, docTypeLabel, documentSignature, isOutOfDate, outlineRationale, relativeAge, segmentPositionLabel, segmentsToSend, shownTitle,
} from "./documentView";

const segs = (n: number, updatedAt = 100) => Array.from({ length: n }, (_, i) => ({ id: `p${i}`, text: `t${i}`, page: i, updated_at: updatedAt }));

describe("the out-of-date rule", () => {
  const doc = (segment_count: number, computed_at = 200) => ({ segment_count, computed_at });

  it("a document built from 400 of 450 segments is up to date until a segment changes after it", () => {
    const s = segs(450);
    expect(isOutOfDate(doc(400), s, null)).toBe(false);
    s[7] = { ...s[7], updated_at: 250 };
    expect(isOutOfDate(doc(400), s, null)).toBe(true);
  });

  it.each([
    ["no document", null, segs(3), null, false],
    ["a different count", doc(2), segs(3), null, true],
    ["the same count, nothing newer", doc(3), segs(3), null, false],
    ["an edit after the build", doc(3), [...segs(2), { id: "x", text: "x", page: null, updated_at: 201 }], null, true],
    ["built here from exactly these captures", doc(2), segs(3), "3:100", false],
    ["built here, then changed again", doc(2), segs(4), "3:100", true],
  ] as const)("%s", (_what, d, s, built, stale) => expect(isOutOfDate(d, s, built)).toBe(stale));

  it("signs the captures by count and newest change", () => {
    expect(documentSignature([])).toBe("0:0");
    expect(documentSignature([{ updated_at: 5 }, { updated_at: 9 }, { updated_at: 7 }])).toBe("3:9");
  });

  it("sends at most 400 segments as id, page and text", () => {
    const sent = segmentsToSend(segs(450));
    expect(sent).toHaveLength(400);
    expect(sent[399]).toEqual({ id: "p399", page: 399, text: "t399" });
  });
});

describe("labels", () => {
  it.each([
    [3725, "video", "62:05"],
    [95, "audio", "1:35"],
    [12, "document", "p. 12"],
    [null, "video", null],
  ] as const)("page %s of a %s is %s", (page, kind, label) => expect(segmentPositionLabel(page, kind)).toBe(label));

  it.each([
    ["study_guide", "Study guide"],
    ["lecture-notes", "Lecture notes"],
    ["__how--to_", "How to"],
    ["", ""],
    [undefined, ""],
  ])("doc type %s is %s", (type, label) => expect(docTypeLabel(type)).toBe(label));

  it("titles the view by the material, the document, or neither", () => {
    expect(shownTitle({ title: " Walden " }, { title: "W" })).toBe("Walden");
    expect(shownTitle({ title: "  " }, { title: "Thermodynamics" })).toBe("Thermodynamics");
    expect(shownTitle({ title: null }, null)).toBe("Untitled material");
  });

  it("reads a rationale only from an outline object", () => {
    expect(outlineRationale('{"rationale":"Steps read best in order."}')).toBe("Steps read best in order.");
    expect(outlineRationale('["rationale"]')).toBeNull();
    expect(outlineRationale("{not json")).toBeNull();
    expect(outlineRationale('{"doc_type":"faq"}')).toBeNull();
  });

  it.each([
    [59_000, "just now"],
    [60_000, "1m ago"],
    [3_599_000, "59m ago"],
    [7_200_000, "2h ago"],
    [3 * 86_400_000, "3d ago"],
  ])("an age of %d ms reads %s", (age, text) => expect(relativeAge(1_000_000_000_000 - age, 1_000_000_000_000)).toBe(text));

  it("an age of 30 days or more is a date", () => {
    expect(relativeAge(Date.UTC(2025, 1, 3, 12), Date.UTC(2025, 3, 3))).toBe("3 Feb '25");
  });
});

describe("correctionToSend", () => {
  it.each([
    ["  the same  ", "the same", null],
    ["   ", "stored", null],
    [" fixed text\n", "fixd text", "fixed text"],
  ])("%j over %j sends %j", (typed, stored, sent) => expect(correctionToSend(typed, stored)).toBe(sent));
});
