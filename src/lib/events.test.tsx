// Event subscriptions follow the view's life, including a subscription confirmed too late.

import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setTransport, type ShellTransport } from "@tessarine/shell/core";
import { MemoryTransport } from "@tessarine/shell/memory-transport";
import { connectShell } from "./connect";
import { useAppEvent, usePageEvent } from "./events";
import { isRecord, isString } from "./json";

afterEach(() => {
  cleanup();
  setTransport(null);
  delete window.__TESSARINE_SHELL__;
});

function Listener({ name, onEvent }: { name: string; onEvent: (p: unknown) => void }) {
  useAppEvent<unknown>(name, (e) => onEvent(e.payload));
  return null;
}

describe("useAppEvent", () => {
  it("calls the newest handler and renews the subscription only when the name changes", async () => {
    const shell = new MemoryTransport();
    setTransport(shell);
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<Listener name="a" onEvent={first} />);
    await act(async () => {});
    rerender(<Listener name="a" onEvent={second} />);
    await act(async () => {});
    shell.fire("a", 1);
    expect([first.mock.calls.length, second.mock.calls]).toEqual([0, [[1]]]);
    expect(shell.listenerCount("a")).toBe(1);
    rerender(<Listener name="b" onEvent={second} />);
    await act(async () => {});
    expect([shell.listenerCount("a"), shell.listenerCount("b")]).toEqual([0, 1]);
  });

  it("unsubscribes a subscription confirmed after the view went", async () => {
    let confirm: (stop: () => void) => void = () => {};
    const unlisten = vi.fn();
    const handlers: ((e: { payload: unknown }) => void)[] = [];
    const late: ShellTransport = {
      invoke: async () => null,
      emit: async () => {},
      listen: (_e, _t, handler) => {
        handlers.push(handler as never);
        return new Promise((resolve) => (confirm = resolve));
      },
    };
    setTransport(late);
    const seen = vi.fn();
    const { unmount } = render(<Listener name="x" onEvent={seen} />);
    unmount();
    await act(async () => confirm(unlisten));
    expect(unlisten).toHaveBeenCalledTimes(1);
    handlers[0]({ payload: 1 });
    expect(seen).not.toHaveBeenCalled();
  });
});

describe("usePageEvent", () => {
  function Page({ onPayload }: { onPayload: (p: { id: string }) => void }) {
    usePageEvent("p", onPayload, (v): v is { id: string } => isRecord(v) && isString(v.id));
    return null;
  }

  it("decodes JSON text payloads and drops malformed ones", async () => {
    const shell = new MemoryTransport();
    setTransport(shell);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const seen = vi.fn();
    render(<Page onPayload={seen} />);
    await act(async () => {});
    for (const p of [{ id: "a" }, '{"id":"b"}', "{broken", { id: 3 }, null]) shell.fire("p", p);
    expect(seen.mock.calls).toEqual([[{ id: "a" }], [{ id: "b" }]]);
    expect(warn).toHaveBeenCalledTimes(3);
    warn.mockRestore();
  });
});

describe("connectShell", () => {
  it("takes a bridge published before the page, and reports a missing one", async () => {
    await expect(connectShell()).resolves.toBe(false);
    const shell = new MemoryTransport({ ping: { ok: "pong" } });
    window.__TESSARINE_SHELL__ = shell;
    await expect(connectShell()).resolves.toBe(true);
    const { invoke } = await import("@tessarine/shell/core");
    await expect(invoke("ping")).resolves.toBe("pong");
  });
});
