// The tab's own views over a scripted shell: a failed list load is a failure with a retry, a
// failed correction keeps what was typed, and leaving unsaved text asks first.

import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setTransport } from "@tessarine/shell/core";
import type { MemoryTransport } from "@tessarine/shell/memory-transport";
import { installShell } from "../../../test-support/shell";
import { MaterialsTab } from "./MaterialsTab";
import { SAVE_FAILED } from "./SegmentRow";

afterEach(() => {
  cleanup();
  setTransport(null);
});

const BOOK = { id: "m1", kind: "document", title: "Walden", source_uri: null, content_hash: null, source: "hardcopy", created_at: 1, updated_at: 2, deleted: false, dirty: false };
const WEB = { ...BOOK, id: "m2", kind: "web", title: "Photosynthesis", source: "system", source_uri: "https://en.wikipedia.org/wiki/Photosynthesis" };
const SEG = { id: "p1", session_id: "s", material_id: "m1", page: 12, text: "Simplicty, simplicity, simplicity!", hash: "", captured_at: 1, updated_at: 1, deleted: false, dirty: false };

function mount(shell: MemoryTransport) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MaterialsTab subRoute={null} navigate={() => undefined} />
    </QueryClientProvider>,
  );
  return shell;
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
    const shell = mount(
      installShell({
        db_get_materials: { ok: [BOOK, WEB] },
        db_get_material_paragraphs: { ok: [SEG] },
        db_get_material_document: { ok: null },
        auth_status: { ok: { signed_in: false, email: null, name: null } },
        db_update_paragraph: { error: { kind: "Database", message: "disk I/O error" } },
      }),
    );
    fireEvent.click(await screen.findByRole("button", { name: "View Walden" }));
    fireEvent.click(await screen.findByRole("tab", { name: /Segments/ }));
    fireEvent.click(await screen.findByRole("button", { name: "Edit segment 1" }));
    const area = await screen.findByRole("textbox", { name: "Segment 1 text" });
    fireEvent.change(area, { target: { value: "Simplicity, simplicity, simplicity!" } });
    fireEvent.keyDown(area, { key: "Enter", ctrlKey: true });

    expect((await screen.findByRole("alert")).textContent).toBe(SAVE_FAILED);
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
    fireEvent.click(screen.getByRole("button", { name: "View Photosynthesis" }));
    await screen.findByRole("region", { name: "Document for Photosynthesis" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("escape, then a click elsewhere, saves nothing", async () => {
    const shell = mount(
      installShell({
        db_get_materials: { ok: [BOOK] },
        db_get_material_paragraphs: { ok: [SEG] },
        db_get_material_document: { ok: null },
        auth_status: { ok: { signed_in: false, email: null, name: null } },
        db_update_paragraph: { ok: SEG },
      }),
    );
    fireEvent.click(await screen.findByRole("button", { name: "View Walden" }));
    fireEvent.click(await screen.findByRole("tab", { name: /Segments/ }));
    fireEvent.click(await screen.findByTitle("Click to correct this capture"));
    const area = await screen.findByRole("textbox", { name: "Segment 1 text" });
    fireEvent.change(area, { target: { value: "changed" } });
    fireEvent.keyDown(area, { key: "Escape" });
    fireEvent.blur(area);
    await act(async () => undefined);
    await waitFor(() => expect(screen.queryByRole("textbox")).toBeNull());
    expect(screen.getByTitle("Click to correct this capture").textContent).toBe(SEG.text);
    expect(shell.callsOf("db_update_paragraph")).toEqual([]);
  });
});
