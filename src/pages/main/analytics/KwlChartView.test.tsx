// The KWL view's choice of material over changing counts, and a cached chart that cannot be read.

import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "@tessarine/shell/core";
import { installShell } from "../../../test-support/shell";
import type { MaterialOption } from "../shared";
import { KwlChartView } from "./KwlChartView";

afterEach(() => {
  cleanup();
  setTransport(null);
});

const option = (id: string, label: string, count: number): MaterialOption => ({ id, label, count, kind: "web", source: "system" });

describe("KwlChartView", () => {
  it("keeps its first choice when the counts change, and falls back when it leaves the list", async () => {
    const shell = installShell({ auth_status: { ok: { signed_in: false, email: null, name: null } }, db_get_kwl: { ok: null } });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const view = (materials: MaterialOption[]) => (
      <QueryClientProvider client={client}>
        <KwlChartView materials={materials} />
      </QueryClientProvider>
    );
    const { rerender } = render(view([option("a", "Optics", 3), option("b", "Cells", 7), option("c", "Orbits", 7)]));
    const asked = () => shell.callsOf("db_get_kwl").map((c) => (c.args as { materialId: string }).materialId);
    await waitFor(() => expect(asked()).toEqual(["b"]));
    rerender(view([option("a", "Optics", 12), option("b", "Cells", 7), option("c", "Orbits", 7)]));
    rerender(view([option("a", "Optics", 13), option("b", "Cells", 7), option("c", "Orbits", 9)]));
    await screen.findByText(/No KWL chart for Cells yet/);
    expect(new Set(asked())).toEqual(new Set(["b"]));
    rerender(view([option("a", "Optics", 13), option("c", "Orbits", 9)]));
    await screen.findByText(/No KWL chart for Optics yet/);
  });

  it("says a cached chart that cannot be read could not be loaded, never that there is none, and retries", async () => {
    const shell = installShell({ auth_status: { ok: { signed_in: true, email: "a@b.c", name: null } }, db_get_kwl: { error: { kind: "Database", message: "disk I/O error" } } });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={client}>
        <KwlChartView materials={[option("b", "Cells", 7)]} />
      </QueryClientProvider>,
    );
    await screen.findByText("Couldn't load the KWL chart for Cells.");
    expect(screen.queryByText(/No KWL chart/)).toBeNull();
    expect(screen.queryByText(/Build one to see/)).toBeNull();
    expect(screen.getByRole("button", { name: "Build KWL chart" })).toHaveProperty("disabled", true);
    const chart = { material_id: "b", material_title: "Cells", mastery: 0.5, know: [{ text: "Mitochondria" }], want: [], learned: [] };
    shell.reply("db_get_kwl", { ok: { id: "b", material_id: "b", status_sig: "", payload_json: JSON.stringify(chart), computed_at: 0, created_at: 0, updated_at: 0, deleted: false, dirty: false } });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText("Mitochondria");
    expect(screen.getByRole("button", { name: "Refresh" })).toHaveProperty("disabled", false);
  });
});
