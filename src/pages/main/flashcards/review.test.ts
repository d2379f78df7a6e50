import { describe, expect, it } from "vitest";
import { cheerFor, completeHeading, dueBadge, matchesSearch, recallPercent, reviewKeyAction, swipeRating, type Tally } from "./review";

describe("swipeRating", () => {
  it.each([
    [0, null],
    [47, null],
    [47.9, null],
    [48, 3],
    [131, 3],
    [132, 4],
    [640, 4],
    [-47, null],
    [-48, 2],
    [-131, 2],
    [-132, 1],
    [NaN, null],
  ])("%d px -> %s", (offset, rating) => {
    expect(swipeRating(offset)).toBe(rating);
  });
});

describe("reviewKeyAction", () => {
  const input = document.createElement("input");
  const textarea = document.createElement("textarea");
  const radio = Object.assign(document.createElement("input"), { type: "radio" });
  it.each([
    ["Space before flipping flips", { code: "Space", key: " " }, false, { kind: "flip" }],
    ["Enter before flipping flips", { code: "Enter", key: "Enter" }, false, { kind: "flip" }],
    ["the key code decides, not the character", { code: "Space", key: "x" }, false, { kind: "flip" }],
    ["Space after flipping does nothing", { code: "Space", key: " " }, true, null],
    ["1 before flipping does nothing", { code: "Digit1", key: "1" }, false, null],
    ["1 after flipping rates Again", { code: "Digit1", key: "1" }, true, { kind: "rate", rating: 1 }],
    ["4 on the number pad rates Easy", { code: "Numpad4", key: "4" }, true, { kind: "rate", rating: 4 }],
    ["5 does nothing", { code: "Digit5", key: "5" }, true, null],
    ["typing in a text field does nothing", { code: "Digit3", key: "3", target: input }, true, null],
    ["Space in a text area does nothing", { code: "Space", key: " ", target: textarea }, false, null],
    ["a radio button is no text field", { code: "Digit2", key: "2", target: radio }, true, { kind: "rate", rating: 2 }],
  ])("%s", (_name, e, flipped, action) => {
    expect(reviewKeyAction(e as never, flipped)).toEqual(action);
  });
});

describe("session figures", () => {
  const tally = (a: number, h: number, g: number, e: number): Tally => ({ 1: a, 2: h, 3: g, 4: e });
  it.each([
    [tally(0, 0, 0, 0), null, "Session complete!"],
    [tally(0, 0, 1, 0), 100, "Outstanding recall! 🌟"],
    [tally(1, 0, 5, 4), 90, "Outstanding recall! 🌟"],
    [tally(3, 0, 7, 0), 70, "Great work! 🎯"],
    [tally(1, 2, 1, 0), 25, "Session complete!"],
  ])("%j", (t, percent, heading) => {
    expect(recallPercent(t)).toBe(percent);
    expect(completeHeading(percent ?? 0)).toBe(heading);
  });

  it.each([
    [2, null],
    [3, "Keep it up!"],
    [4, "Unstoppable!"],
    [5, "Nice streak!"],
    [6, "On a roll!"],
  ])("a streak of %i cheers %s", (streak, cheer) => {
    expect(cheerFor(streak)).toBe(cheer);
  });
});

describe("dueBadge", () => {
  const now = Date.UTC(2026, 0, 10, 12);
  const day = 86_400_000;
  it.each([
    [now - 1, "Due now", "overdue"],
    [now, "Due now", "overdue"],
    [now + 1, "In 1d", "soon"],
    [now + day + 1, "In 2d", "soon"],
    [now + 7 * day - 1, "In 7d", "soon"],
  ])("%d", (due, text, tone) => {
    expect(dueBadge(due, now)).toMatchObject({ text, tone });
  });
  it("shows a date a week or more ahead", () => {
    const b = dueBadge(now + 7 * day, now);
    expect(b.tone).toBe("later");
    expect(b.text).toMatch(/^\d+ Jan '26$/);
    expect(b.title).toBe(`Next review: ${b.text}`);
  });
});

it("searches prompt and answer, ignoring case", () => {
  const card = { prompt: "What is ATP?", answer: "Adenosine triphosphate" };
  expect(matchesSearch(card, "atp")).toBe(true);
  expect(matchesSearch(card, "TRIPHOS")).toBe(true);
  expect(matchesSearch(card, "glucose")).toBe(false);
  expect(matchesSearch(card, "   ")).toBe(true);
});
