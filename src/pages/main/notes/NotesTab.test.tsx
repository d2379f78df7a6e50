// The tab's own state in a plain document (no editing commands): drafts outlive the tab, the
// organiser sends one request per note, and renaming a folder to its name or to blanks sends
// nothing.

import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "@tessarine/shell/core";
import { MemoryTransport } from "@tessarine/shell/memory-transport";
import { NotesTab } from "./NotesTab";

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

const folder = { id: "f1", name: "Biology", summary: null, color: null, topic_seed: null, created_at: 0, updated_at: 0, deleted: false, dirty: false };
const note = {
  id: "n1", folder_id: "f1", material_id: null, session_id: null, page: null, source_uri: null, source_text: "Cells divide.",
  title: "Cells", body_md: "Cells divide.", tags_json: "[]", concept_ids_json: "[]", created_at: 0, updated_at: 0, deleted: false, dirty: false,
};

function mount(shell: MemoryTransport) {
  setTransport(shell);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <NotesTab subRoute={null} navigate={() => {}} />
    </QueryClientProvider>,
  );
}

const settle = () => act(async () => {});

describe("NotesTab", () => {
  it("keeps unsaved changes when the tab is left and opens them again", async () => {
    const shell = new MemoryTransport({ auth_status: { ok: { signed_in: false, email: null, name: null } }, db_get_note_folders: { ok: [folder] }, db_get_notes: { ok: [note] } });
    const first = mount(shell);
    fireEvent.click(await screen.findByRole("button", { name: /^Cells/ }));
    fireEvent.change(await screen.findByRole("textbox", { name: "Note title" }), { target: { value: "Cells, rewritten" } });
    first.unmount();
    mount(shell);
    expect(((await screen.findByRole("textbox", { name: "Note title" })) as HTMLInputElement).value).toBe("Cells, rewritten");
    // Still unsaved: another way out asks first.
    fireEvent.click(screen.getByRole("button", { name: "Back to notes" }));
    expect(screen.getByRole("alertdialog", { name: "Unsaved changes" })).toBeTruthy();
  });

  it.each<[string, string, string]>([
    ["Linux", "Linux x86_64", "Ctrl+Shift+H"],
    ["a Mac", "MacIntel", "⌘⇧H"],
  ])("on %s shows the note shortcut as that platform writes it", async (_, platform, keys) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    const shell = new MemoryTransport({ auth_status: { ok: { signed_in: false, email: null, name: null } }, db_get_note_folders: { ok: [] }, db_get_notes: { ok: [] } });
    mount(shell);
    await screen.findByText(/No notes yet/);
    expect([...document.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual([keys, keys]);
  });

  it("opens a link of the note in the browser on Ctrl+click, and a plain click only edits", async () => {
    const shell = new MemoryTransport({
      auth_status: { ok: { signed_in: false, email: null, name: null } },
      db_get_note_folders: { ok: [folder] },
      db_get_notes: { ok: [{ ...note, id: "n-link", title: "Optics", body_md: "See [Light](https://en.wikipedia.org/wiki/Light)." }] },
      open_external_url: { ok: null },
    });
    mount(shell);
    fireEvent.click(await screen.findByRole("button", { name: /^Optics/ }));
    const area = await screen.findByRole("textbox", { name: "Note body" });
    await waitFor(() => expect(area.querySelector("a")).not.toBeNull());
    const link = area.querySelector("a")!;
    fireEvent.mouseOver(link);
    expect(link.title).toBe("https://en.wikipedia.org/wiki/Light — Ctrl+click to open");
    fireEvent.click(link);
    expect(shell.callsOf("open_external_url")).toHaveLength(0);
    fireEvent.click(link, { ctrlKey: true });
    await settle();
    expect(shell.callsOf("open_external_url").map((c) => c.args)).toEqual([{ url: "https://en.wikipedia.org/wiki/Light" }]);
  });

  it("asks before a captured note replaces unsaved changes", async () => {
    const shell = new MemoryTransport({ auth_status: { ok: { signed_in: false, email: null, name: null } }, db_get_note_folders: { ok: [folder] }, db_get_notes: { ok: [note] } });
    mount(shell);
    fireEvent.click(await screen.findByRole("button", { name: /^Cells/ }));
    fireEvent.change(await screen.findByRole("textbox", { name: "Note title" }), { target: { value: "Typed" } });
    await act(async () => shell.fire("note:captured", { note_id: "n2", source_text: "New highlight" }));
    const ask = screen.getByRole("alertdialog", { name: "Unsaved changes" });
    fireEvent.click(within(ask).getByRole("button", { name: "Keep editing" }));
    expect((screen.getByRole("textbox", { name: "Note title" }) as HTMLInputElement).value).toBe("Typed");
  });

  it("sends one organisation request however often Re-organise is pressed", async () => {
    const shell = new MemoryTransport({
      auth_status: { ok: { signed_in: true, email: "a@b.c", name: null } },
      db_get_note_folders: { ok: [folder] },
      db_get_notes: { ok: [note] },
      ai_generate_note: { pending: true },
    });
    mount(shell);
    fireEvent.click(await screen.findByRole("button", { name: /^Cells/ }));
    const button = await screen.findByRole("button", { name: "Re-organise" });
    fireEvent.click(button);
    fireEvent.click(button);
    await settle();
    expect(shell.callsOf("ai_generate_note")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Organising…" })).toHaveProperty("disabled", true);
    await act(async () => {
      shell.release("ai_generate_note", { ok: { status: "queued", request_id: "q" } });
    });
    expect(screen.getByRole("button", { name: "Re-organise" })).toHaveProperty("disabled", false);
  });

  it.each([["Biology"], ["   "]])("sends no rename for %j", async (name) => {
    const shell = new MemoryTransport({
      auth_status: { ok: { signed_in: false, email: null, name: null } },
      db_get_note_folders: { ok: [folder] },
      db_get_notes: { ok: [note] },
      db_rename_note_folder: { ok: folder },
    });
    mount(shell);
    fireEvent.click(await screen.findByRole("button", { name: "Rename Biology" }));
    const field = screen.getByRole("textbox", { name: "Rename folder" });
    fireEvent.change(field, { target: { value: name } });
    fireEvent.submit(field);
    await settle();
    expect(shell.callsOf("db_rename_note_folder")).toHaveLength(0);
    expect(screen.queryByRole("textbox", { name: "Rename folder" })).toBeNull();
  });
});
