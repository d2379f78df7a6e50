// Cards stored by another window reach the main window's lists when it comes to the front or a
// queued request is answered.

import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, render, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setTransport } from "@tessarine/shell/core";
import { installShell } from "../../test-support/shell";
import { useDueFlashcards } from "./shared/query";
import { useDataFromOtherWindows } from "./crossWindow";

afterEach(() => {
  cleanup();
  setTransport(null);
});

function Due() {
  useDataFromOtherWindows();
  const due = useDueFlashcards();
  return <p data-testid="due">{due.data?.length ?? "-"}</p>;
}

const card = (id: string) => ({ id, prompt: "p", answer: "a", due_at: 0 });

describe("data written by other windows", () => {
  it.each([
    ["the window comes to the front", async () => act(async () => { window.dispatchEvent(new Event("focus")); })],
    ["a queued request is answered", async (shell: ReturnType<typeof installShell>) =>
      act(async () => { shell.fire("ai:completed", { request_id: "r1", kind: "flashcards" }); })],
  ])("re-reads the due cards when %s, within their fresh time", async (_label, trigger) => {
    const shell = installShell({ db_get_due_flashcards: { ok: [] } });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const view = render(<QueryClientProvider client={client}><Due /></QueryClientProvider>);
    await waitFor(() => expect(view.getByTestId("due").textContent).toBe("0"));
    await waitFor(() => expect(shell.listenerCount("ai:completed")).toBe(1));

    shell.reply("db_get_due_flashcards", { ok: [card("c1"), card("c2"), card("c3")] });
    await trigger(shell);
    await waitFor(() => expect(view.getByTestId("due").textContent).toBe("3"));
    expect(shell.callsOf("db_get_due_flashcards").length).toBe(2);
  });
});
