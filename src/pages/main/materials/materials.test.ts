import { describe, expect, it } from "vitest";
import { deletedKeys, materialDisplayName, materialSourceBadge, noMatchText, visibleMaterials, type MaterialRow } from "./materials";

const FEB_3_25 = Date.UTC(2025, 1, 3, 12);
const row = (over: Partial<MaterialRow>): MaterialRow => ({ id: "m", kind: "web", title: null, source_uri: null, source: "system", updated_at: FEB_3_25, ...over });

describe("materialDisplayName", () => {
  it.each([
    ["the trimmed title", row({ title: "  Walden  ", source_uri: "https://x.example/a" }), "Walden"],
    ["the address's last segment", row({ title: "  ", source_uri: "https://en.wikipedia.org/wiki/Photosynthesis" }), "Photosynthesis"],
    ["a Windows file name", row({ source_uri: "C:\\Users\\ada\\Notes\\thermo.pdf" }), "thermo.pdf"],
    ["the whole address when it ends in a separator", row({ source_uri: "https://example.org/docs/" }), "https://example.org/docs/"],
    ["kind and date without either", row({ kind: "web" }), "web · 3 Feb '25"],
  ])("%s", (_what, m, name) => expect(materialDisplayName(m)).toBe(name));
});

describe("materialSourceBadge", () => {
  it.each([
    [{ kind: "video", source: "system" }, "Watched", "video"],
    [{ kind: "audio", source: "hardcopy" }, "Listened", "headphones"],
    [{ kind: "web", source: "system" }, "On-screen", "monitor"],
    [{ kind: "document", source: "hardcopy" }, "Hard copy", "book-open"],
    [{ kind: "app", source: "mobile" }, "Mobile", "smartphone"],
    [{ kind: "web", source: "import" }, "import", "dot"],
  ])("%o is %s", (m, label, icon) => expect(materialSourceBadge(m)).toEqual({ label, icon }));
});

describe("visibleMaterials", () => {
  const rows = [
    row({ id: "web", title: "Photosynthesis", updated_at: 3 }),
    row({ id: "video", kind: "video", title: "Lecture 3", updated_at: 5 }),
    row({ id: "audio", kind: "audio", title: "Podcast", updated_at: 1 }),
    row({ id: "book", kind: "document", source: "hardcopy", title: "Émile", updated_at: 4 }),
    row({ id: "pdf", kind: "pdf", title: "atlas", source_uri: "file:///home/ada/atlas.pdf", updated_at: 2 }),
  ];
  const ids = (f: Parameters<typeof visibleMaterials>[1], search = "", sort: Parameters<typeof visibleMaterials>[3] = "recent") =>
    visibleMaterials(rows, f, search, sort).map((r) => r.id);

  it.each([
    ["all", ["video", "book", "web", "pdf", "audio"]],
    ["system", ["web", "pdf"]],
    ["hardcopy", ["book"]],
    ["media", ["video", "audio"]],
  ] as const)("the %s chip keeps %o (on-screen never shows recordings)", (f, expected) => expect(ids(f)).toEqual(expected));

  it("searches names, kinds, addresses and badge labels in lower case", () => {
    expect(ids("all", "  HARD COPY ")).toEqual(["book"]);
    expect(ids("all", "atlas.PDF")).toEqual(["pdf"]);
    expect(ids("all", "watched")).toEqual(["video"]);
    expect(ids("all", "audio")).toEqual(["audio"]);
    expect(ids("hardcopy", "lecture")).toEqual([]);
  });

  it("orders by date either way, or by shown name with the locale's collation", () => {
    expect(ids("all", "", "oldest")).toEqual(["audio", "pdf", "web", "book", "video"]);
    expect(ids("all", "", "name")).toEqual(["pdf", "book", "video", "web", "audio"]);
  });
});

describe("texts and keys", () => {
  it("says what matched nothing", () => {
    expect(noMatchText("  kant ")).toBe("No materials match “kant”.");
    expect(noMatchText("   ")).toBe("No materials match this filter.");
  });

  it("a delete refreshes everything made from the material", () => {
    expect(deletedKeys("m1")).toEqual([
      ["materials"], ["analytics", "materials"], ["analytics", "all-flashcards"], ["sessions"],
      ["flashcards"], ["assessments"], ["assessment-metrics"], ["notes"], ["backlog"], ["material-paragraphs", "m1"], ["material-document", "m1"],
    ]);
  });
});
