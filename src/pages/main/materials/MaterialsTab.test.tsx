// The tab's own views over a scripted shell: a failed list load is a failure with a retry, a
// failed correction keeps what was typed, and leaving unsaved text asks first.

import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setTransport } from "@tessarine/shell/core";
import type { MemoryTransport } from "@tessarine/shell/memory-transport";
import { installShell } from "../../../test-support/shell";
import { MaterialsTab } from "./MaterialsTab";
import { REMOVE_FAILED, SAVE_FAILED } from "./SegmentRow";
import { segmentDrafts } from "./segmentDrafts";

afterEach(() => {
  cleanup();
  setTransport(null);
  segmentDrafts.clearForTests();
});

const BOOK = { id: "m1", kind: "document", title: "Walden", source_uri: null, content_hash: null, source: "hardcopy", created_at: 1, updated_at: 2, deleted: false, dirty: false };
const WEB = { ...BOOK, id: "m2", kind: "web", title: "Photosynthesis", source: "system", source_uri: "https://en.wikipedia.org/wiki/Photosynthesis" };
const SEG = { id: "p1", session_id: "s", material_id: "m1", page: 12, text: "Simplicty, simplicity, simplicity!", hash: "", captured_at: 1, updated_at: 1, deleted: false, dirty: false };

let current: QueryClient | null = null;
const client = () => current!;

function mount(shell: MemoryTransport) {
  current = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={current}>
      <MaterialsTab subRoute={null} navigate={() => undefined} />
    </QueryClientProvider>,
  );
  return shell;
}

/** The tab over Walden's one segment, `update` answering its correction. */
function mountSegments(update: object, materials: object[] = [BOOK, WEB]) {
  return mount(
    installShell({
      db_get_materials: { ok: materials },
      db_get_material_paragraphs: { ok: [SEG] },
      db_get_material_document: { ok: null },
      auth_status: { ok: { signed_in: false, email: null, name: null } },
      db_update_paragraph: update,
    } as never),
  );
}

/** Opens Walden's segments, enters edit mode on the first (by `how`), types `text`. */
async function typeCorrection(text: string, how: "pencil" | "text" = "pencil"): Promise<HTMLElement> {
  fireEvent.click(await screen.findByRole("button", { name: "View Walden" }));
  fireEvent.click(await screen.findByRole("tab", { name: /Segments/ }));
  fireEvent.click(how === "pencil" ? await screen.findByRole("button", { name: "Edit segment 1" }) : await screen.findByTitle("Click to correct this capture"));
  const area = await screen.findByRole("textbox", { name: "Segment 1 text" });
  fireEvent.change(area, { target: { value: text } });
  return area;
}

/** The tab chosen again after another one was shown: mounted anew over the same page cache. */
function remount() {
  cleanup();
  render(
    <QueryClientProvider client={client()}>
      <MaterialsTab subRoute={null} navigate={() => undefined} />
    </QueryClientProvider>,
  );
}

describe("MaterialsTab", () => {
  it("says a failed list load failed, never that the library is empty, and retries", async () => {
    const shell = mount(installShell({ db_get_materials: { error: { kind: "Database", message: "database is locked" } } }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Couldn't load your materials.");
    expect(alert.textContent).toContain("database is locked");
    expect(screen.queryByText("No materials yet")).toBeNull();
    shell.reply("db_get_materials", { ok: [BOOK, WEB] });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText("Walden");
    expect(shell.callsOf("db_get_materials").map((c) => c.args)).toEqual([{ limit: 500 }, { limit: 500 }]);
  });

  it("keeps a correction that failed to save, says so, and asks before it is thrown away", async () => {
    const shell = mountSegments({ error: { kind: "Database", message: "disk I/O error" } });
    const area = await typeCorrection("Simplicity, simplicity, simplicity!");
    fireEvent.keyDown(area, { key: "Enter", ctrlKey: true });

    const said = await screen.findByRole("alert");
    expect(said.querySelector("p")?.textContent).toBe(SAVE_FAILED);
    expect(said.querySelector("details")?.textContent).toContain("database error: disk I/O error");
    const kept = screen.getByRole("textbox", { name: "Segment 1 text" }) as HTMLTextAreaElement;
    expect(kept.value).toBe("Simplicity, simplicity, simplicity!");
    expect(shell.callsOf("db_update_paragraph").map((c) => c.args)).toEqual([{ paragraphId: "p1", text: "Simplicity, simplicity, simplicity!" }]);

    // Opening another material asks first; keeping stays, discarding leaves.
    fireEvent.click(screen.getByRole("button", { name: "View Photosynthesis" }));
    const ask = await screen.findByRole("alertdialog", { name: "Discard your correction?" });
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect((screen.getByRole("textbox", { name: "Segment 1 text" }) as HTMLTextAreaElement).value).toBe("Simplicity, simplicity, simplicity!");
    expect(ask.isConnected).toBe(false);

    // The retry succeeds: nothing is unsaved, and leaving asks nothing.
    shell.reply("db_update_paragraph", { ok: { ...SEG, text: "Simplicity, simplicity, simplicity!", updated_at: 9 } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Segment 1 text" }), { key: "Enter", metaKey: true });
    await screen.findByText("Simplicity, simplicity, simplicity!", { selector: ".seg-text" });
    await waitFor(() => expect(screen.queryByText("Saving…")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "View Photosynthesis" }));
    await screen.findByRole("region", { name: "Document for Photosynthesis" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("the discard dialog keeps the keyboard after a failed save: no focus taken behind it, no save re-sent, Escape keeps editing", async () => {
    const shell = mountSegments({ pending: true });
    const area = (await typeCorrection("Simplicity, simplicity, simplicity!")) as HTMLTextAreaElement;
    area.focus();
    // The learner clicks another material: the text area loses the focus (the save goes) and the dialog opens.
    const other = screen.getByRole("button", { name: "View Photosynthesis" });
    act(() => other.focus());
    fireEvent.click(other);
    const dialog = await screen.findByRole("alertdialog", { name: "Discard your correction?" });
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Keep editing" }));
    // The save fails while the dialog is open; the row's text area comes back behind it, unfocused.
    await act(async () => void shell.release("db_update_paragraph", { error: { kind: "Database", message: "disk I/O error" } }));
    const behind = (await screen.findByRole("textbox", { name: "Segment 1 text" })) as HTMLTextAreaElement;
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(dialog.contains(document.activeElement)).toBe(true);
    // Focus taken behind the dialog by anything comes back into it, and sends nothing.
    act(() => behind.focus());
    expect(dialog.contains(document.activeElement)).toBe(true);
    for (let i = 0; i < 24; i++) fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey: i % 2 === 1 });
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(shell.callsOf("db_update_paragraph")).toHaveLength(1);
    // Escape, wherever the key lands, means "Keep editing": the correction is all there.
    fireEvent.keyDown(behind, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect((screen.getByRole("textbox", { name: "Segment 1 text" }) as HTMLTextAreaElement).value).toBe("Simplicity, simplicity, simplicity!");
    expect(screen.getByRole("region", { name: "Document for Walden" })).toBeTruthy();
    expect(shell.callsOf("db_update_paragraph")).toHaveLength(1);
  });

  const FIXED = "Simplicity, simplicity, simplicity!";
  it.each<[string, "typed" | "failed" | "saved"]>([
    ["typed and never blurred, the tab switched by an event", "typed"],
    ["sent as the tab went, and refused after", "failed"],
    ["sent as the tab went, and stored after", "saved"],
  ])("a correction %s is where the learner left it when the tab comes back", async (_, how) => {
    const shell = mountSegments({ pending: true });
    const area = await typeCorrection(FIXED);
    if (how !== "typed") fireEvent.blur(area); // the sidebar click takes the focus first
    remount();
    if (how === "failed") await act(async () => void shell.release("db_update_paragraph", { error: { kind: "Database", message: "disk I/O error" } }));
    if (how === "saved") {
      shell.reply("db_get_material_paragraphs", { ok: [{ ...SEG, text: FIXED, updated_at: 9 }] });
      await act(async () => void shell.release("db_update_paragraph", { ok: { ...SEG, text: FIXED, updated_at: 9 } }));
    }

    if (how === "saved") {
      // Reopened while its save ran; now stored, it shows as stored text with nothing pending.
      await screen.findByText(FIXED, { selector: ".seg-text" });
      expect(screen.queryByRole("textbox", { name: "Segment 1 text" })).toBeNull();
      expect(screen.queryByRole("alert")).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: "View Photosynthesis" }));
      await screen.findByRole("region", { name: "Document for Photosynthesis" });
      expect(screen.queryByRole("alertdialog")).toBeNull();
      return;
    }
    // The material opens again on its segments, the correction in its text area.
    const back = (await screen.findByRole("textbox", { name: "Segment 1 text" })) as HTMLTextAreaElement;
    expect(back.value).toBe(FIXED);
    expect(screen.getByRole("tab", { name: /Segments/ }).getAttribute("aria-selected")).toBe("true");
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(how === "failed" ? SAVE_FAILED : null);
    expect(shell.callsOf("db_update_paragraph")).toHaveLength(how === "typed" ? 0 : 1);
    // Still unsaved: leaving the material asks first, and discarding forgets it for good.
    fireEvent.click(screen.getByRole("button", { name: "View Photosynthesis" }));
    fireEvent.click(await screen.findByRole("button", { name: "Discard" }));
    await screen.findByRole("region", { name: "Document for Photosynthesis" });
    remount();
    await screen.findByText("Walden");
    expect(screen.queryByRole("region")).toBeNull();
  });

  it("escape, then a click elsewhere, saves nothing", async () => {
    const shell = mountSegments({ ok: SEG }, [BOOK]);
    const area = await typeCorrection("changed", "text");
    fireEvent.keyDown(area, { key: "Escape" });
    fireEvent.blur(area);
    await act(async () => undefined);
    await waitFor(() => expect(screen.queryByRole("textbox")).toBeNull());
    expect(screen.getByTitle("Click to correct this capture").textContent).toBe(SEG.text);
    expect(shell.callsOf("db_update_paragraph")).toEqual([]);
  });

  it("pages 45 rows by 20, renames to a blank name without a command, and a delete closes the open document", async () => {
    const rows = Array.from({ length: 45 }, (_, i) => ({ ...WEB, id: `x${i}`, title: `Article ${i}`, updated_at: 1000 - i }));
    const shell = mount(
      installShell({
        db_get_materials: { ok: rows },
        db_get_material_paragraphs: { ok: [] },
        db_get_material_document: { ok: null },
        auth_status: { ok: { signed_in: false, email: null, name: null } },
        db_delete_material: { ok: null },
        db_rename_material: { ok: null },
      }),
    );
    fireEvent.click(await screen.findByRole("button", { name: "Load more (25 left)" }));
    fireEvent.click(await screen.findByRole("button", { name: "Load more (5 left)" }));
    await screen.findByText("Article 44");
    expect(screen.queryByRole("button", { name: /Load more/ })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Rename Article 3" }));
    const field = screen.getByRole("textbox", { name: "Material name" });
    expect((field as HTMLInputElement).value).toBe("Article 3");
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Name cannot be empty.");
    expect(shell.callsOf("db_rename_material")).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "View Article 0" }));
    await screen.findByRole("region", { name: "Document for Article 0" });
    fireEvent.click(screen.getByRole("button", { name: "Delete Article 0" }));
    shell.reply("db_get_materials", { ok: rows.slice(1) });
    fireEvent.click(within(screen.getByRole("alertdialog", { name: "Delete Article 0?" })).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Document for Article 0" })).toBeNull());
    expect(shell.callsOf("db_delete_material").map((c) => c.args)).toEqual([{ materialId: "x0" }]);
    expect(screen.queryByRole("textbox", { name: "Material name" })).toBeNull();
  }, 30_000); // a long walk through the tab: room for a loaded 2-core machine

  it("says a refused delete failed and keeps the material, and a retry deletes it", async () => {
    const shell = mountSegments({ ok: null });
    shell.reply("db_delete_material", { error: { kind: "Database", message: "database is locked" } });
    fireEvent.click(await screen.findByRole("button", { name: "Delete Walden" }));
    const confirm = screen.getByRole("alertdialog", { name: "Delete Walden?" });
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete" }));
    const alert = await within(confirm).findByRole("alert");
    expect(alert.textContent).toContain("Couldn't delete “Walden”. It is still in your library — try again.");
    expect(alert.querySelector("details")?.textContent).toContain("database error: database is locked");
    expect(within(confirm).getByRole("button", { name: "Delete" })).toHaveProperty("disabled", false);
    shell.reply("db_delete_material", { ok: null });
    shell.reply("db_get_materials", { ok: [WEB] });
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByText("Walden")).toBeNull());
    expect(shell.callsOf("db_delete_material")).toHaveLength(2);
  });

  it("says a refused segment removal failed and keeps the segment", async () => {
    const shell = mountSegments({ ok: null });
    shell.reply("db_delete_paragraph", { error: { kind: "NotFound" } });
    fireEvent.click(await screen.findByRole("button", { name: "View Walden" }));
    fireEvent.click(await screen.findByRole("tab", { name: /Segments/ }));
    fireEvent.click(await screen.findByRole("button", { name: "Remove segment 1" }));
    const confirm = screen.getByRole("alertdialog", { name: "Remove segment?" });
    fireEvent.click(within(confirm).getByRole("button", { name: "Remove" }));
    const alert = await within(confirm).findByRole("alert");
    expect(alert.textContent).toContain(REMOVE_FAILED);
    expect(screen.getByText(SEG.text)).toBeTruthy();
    // Asked again, the confirmation starts without the old failure.
    fireEvent.click(within(confirm).getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Remove segment 1" }));
    expect(within(screen.getByRole("alertdialog", { name: "Remove segment?" })).queryByRole("alert")).toBeNull();
  });

  it("builds with force off, rebuilds with it on, and an edit after the build asks for an update", async () => {
    const many = Array.from({ length: 450 }, (_, i) => ({ ...SEG, id: `p${i}`, text: `Passage ${i}`, page: i + 1, updated_at: 10 }));
    const built = { id: "d", material_id: "m1", title: "Walden", doc_type: "study_guide", outline_json: "{}", markdown: "# Walden", source_sig: "", segment_count: 400, computed_at: 20, created_at: 0, updated_at: 0, deleted: false, dirty: false };
    const shell = mount(
      installShell({
        db_get_materials: { ok: [BOOK] },
        db_get_material_paragraphs: { ok: many },
        db_get_material_document: { ok: null },
        auth_status: { ok: { signed_in: true, email: "ada@example.org", name: "Ada" } },
        ai_structure_document: { ok: { document: { material_id: "m1" }, computed: true } },
      }),
    );
    fireEvent.click(await screen.findByRole("button", { name: "View Walden" }));
    shell.reply("db_get_material_document", { ok: built });
    fireEvent.click(await screen.findByRole("button", { name: "Generate document" }));
    await screen.findByText("Up to date with your captures.");
    fireEvent.click(screen.getByRole("button", { name: "Rebuild" }));
    await waitFor(() => expect(shell.callsOf("ai_structure_document")).toHaveLength(2));
    const sent = shell.callsOf("ai_structure_document").map((c) => c.args?.req as { force: boolean; segments: unknown[]; material_title: string });
    expect(sent.map((r) => [r.force, r.segments.length, r.material_title])).toEqual([[false, 400, "Walden"], [true, 400, "Walden"]]);
    expect(sent[0].segments[0]).toEqual({ id: "p0", page: 1, text: "Passage 0" });

    // A passage corrected after the build: the document is out of date and the next build is an update.
    shell.reply("db_get_material_paragraphs", { ok: many.map((p, i) => (i === 3 ? { ...p, text: "Passage three", updated_at: 30 } : p)) });
    await act(async () => {
      await client().invalidateQueries({ queryKey: ["material-paragraphs"] });
    });
    fireEvent.click(await screen.findByRole("button", { name: "Update document" }));
    await waitFor(() => expect(shell.callsOf("ai_structure_document")).toHaveLength(3));
    expect((shell.callsOf("ai_structure_document")[2].args?.req as { force: boolean }).force).toBe(false);
  });
});