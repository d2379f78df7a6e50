// The shared widgets of the main window: the account session and its cache, the updater hook,
// the material options, the paged list and the animated number.

import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider, useQuery } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { setTransport } from "@tessarine/shell/core";
import { installShell } from "../../../test-support/shell";
import { useAccount, useAccountSwitchWatch } from "./useAccount";
import { SignInDialog } from "./SignInDialog";
import { useUpdater } from "./useUpdater";
import { countByMaterial, materialLabel, offeredChips, pickerEntries, type MaterialOption } from "./materialOptions";
import { nextShown, usePagedList } from "./usePagedList";
import { AnimatedNumber, easeOutCubic } from "./AnimatedNumber";
import { MaterialPicker } from "./MaterialPicker";
import { badgeText, cappedText } from "./query";

const updater = vi.hoisted(() => ({ check: vi.fn(), relaunch: vi.fn() }));
vi.mock("@tessarine/shell/updater", () => updater);

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.clearAllMocks();
});

function wrapper(client: QueryClient) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}
const newClient = () => new QueryClient({ defaultOptions: { queries: { retry: false } } });

describe("useAccount", () => {
  it("empties the cache on sign-in, and the password is kept nowhere", async () => {
    const ME = { signed_in: true, email: "ada@example.org", name: "Ada" };
    const shell = installShell({ auth_status: { ok: { signed_in: false, email: null, name: null } }, auth_login: { ok: ME }, probe: { ok: "old account" } });
    const client = newClient();
    client.setQueryData(["usage", "summary", "preset", 30], { total_calls: 9 });
    const { result } = renderHook(
      () => ({ account: useAccount(), probe: useQuery({ queryKey: ["probe"], queryFn: () => shell.invoke("probe") }) }),
      { wrapper: wrapper(client) },
    );
    await waitFor(() => expect(result.current.probe.data).toBe("old account"));
    shell.reply("probe", { ok: "new account" });
    await act(() => result.current.account.signIn({ email: "ada@example.org", password: "correct horse" }));
    await waitFor(() => expect(result.current.account.status).toEqual(ME));
    expect(client.getQueryData(["usage", "summary", "preset", 30])).toBeUndefined();
    await waitFor(() => expect(result.current.probe.data).toBe("new account"));
    expect(shell.callsOf("auth_login")[0].args).toEqual({ creds: { email: "ada@example.org", password: "correct horse" } });
    const kept = JSON.stringify([client.getQueryCache().getAll().map((q) => [q.queryKey, q.state.data]), client.getMutationCache().getAll().map((m) => m.state)]);
    expect(kept).not.toContain("correct horse");
  });

  it.each<[string, unknown, string]>([
    ["a refused sign-in", { kind: "Unauthorized" }, "That email and password don't match an account. Check them and try again."],
    ["an unreachable backend, without the transport's text", { kind: "Network", message: "Couldn't connect to server: Failed to connect to 127.0.0.1 port 9 after 0 ms" }, "Can't reach the Tessarine server. Check your connection and try again."],
    ["a spent quota", { kind: "RateLimited", message: "3660" }, "Daily AI quota reached. Resets in 1 hour 1 minute."],
    ["a backend refusal", { kind: "Backend", message: '403: {"detail":"Verify your email first."}' }, "Verify your email first."],
    ["a plain text", "refused", "refused"],
  ])("a failed sign-in shows %s as a sentence, and stays signed out", async (_, error, text) => {
    const spy = vi.spyOn(console, "log");
    installShell({ auth_status: { ok: { signed_in: false, email: null, name: null } }, auth_login: { error } });
    const client = newClient();
    const onClose = vi.fn();
    render(<SignInDialog open onClose={onClose} />, { wrapper: wrapper(client) });
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ada@example.org" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "hunter2hunter2" } });
    fireEvent.submit(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", text);
    expect(onClose).not.toHaveBeenCalled();
    expect(JSON.stringify(spy.mock.calls)).not.toContain("hunter2");
  });

  it("titles the create-account form so, and nothing closes it while a request runs", async () => {
    const shell = installShell({ auth_status: { ok: { signed_in: false } }, auth_register: { pending: true } });
    const onClose = vi.fn();
    const { container } = render(<SignInDialog open onClose={onClose} />, { wrapper: wrapper(newClient()) });
    fireEvent.click(screen.getByRole("button", { name: "Need an account?" }));
    expect(screen.getByRole("dialog", { name: "Create account" })).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "a@b.c" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "12345678" } });
    fireEvent.submit(screen.getByRole("button", { name: "Create account" }));
    await waitFor(() => expect(shell.callsOf("auth_register")).toHaveLength(1));
    const buttons = screen.getAllByRole("button") as HTMLButtonElement[];
    expect(buttons.map((b) => [b.textContent || b.getAttribute("aria-label"), b.disabled])).toEqual([
      ["Close", true], ["Have an account?", true], ["Create account", true],
    ]);
    fireEvent.mouseDown(container.querySelector(".dialog-backdrop")!);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    act(() => void shell.release("auth_register", { error: { kind: "Backend", message: '409: {"detail":"Email already registered"}' } }));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Email already registered");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("registers with the trimmed name, null when blank", async () => {
    const shell = installShell({ auth_status: { ok: { signed_in: false } }, auth_register: { ok: { signed_in: true, email: "a@b.c", name: null } } });
    const onClose = vi.fn();
    render(<SignInDialog open onClose={onClose} />, { wrapper: wrapper(newClient()) });
    fireEvent.click(screen.getByRole("button", { name: "Need an account?" }));
    fireEvent.change(screen.getByLabelText(/Name/), { target: { value: "   " } });
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "a@b.c" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "12345678" } });
    fireEvent.submit(screen.getByRole("button", { name: "Create account" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(shell.callsOf("auth_register")[0].args).toEqual({ creds: { email: "a@b.c", password: "12345678", name: null } });
  });
});

describe("the account's reads", () => {
  const ME = { signed_in: true, email: "ada@example.org", name: "Ada" };

  it("one read of the new state for every view when the session changes elsewhere", async () => {
    const shell = installShell({ auth_status: { ok: { signed_in: false, email: null, name: null } } });
    const client = newClient();
    // Five views of the window hold the account, as the tabs and the frame do.
    const { result } = renderHook(() => [useAccount(), useAccount(), useAccount(), useAccount(), useAccount()], { wrapper: wrapper(client) });
    await waitFor(() => expect(result.current[0].loading).toBe(false));
    expect(shell.callsOf("auth_status")).toHaveLength(1);
    shell.reply("auth_status", { ok: ME });
    await act(async () => {
      shell.fire("auth:changed", { signed_in: true });
    });
    await waitFor(() => expect(result.current[4].status).toEqual(ME));
    expect(shell.callsOf("auth_status")).toHaveLength(2);
  });

  it("a sign-in here asks for nothing more than its own reply", async () => {
    const shell = installShell({ auth_status: { ok: { signed_in: false, email: null, name: null } }, auth_login: { pending: true } });
    const client = newClient();
    const { result } = renderHook(() => [useAccount(), useAccount(), useAccount()], { wrapper: wrapper(client) });
    await waitFor(() => expect(result.current[0].loading).toBe(false));
    let signedIn: Promise<void> = Promise.resolve();
    act(() => {
      signedIn = result.current[0].signIn({ email: "ada@example.org", password: "correct horse" });
    });
    // The application announces the change before the command answers.
    await act(async () => {
      shell.fire("auth:changed", { signed_in: true });
      shell.release("auth_login", { ok: ME });
      await signedIn;
    });
    await waitFor(() => expect(result.current[2].status).toEqual(ME));
    expect(shell.callsOf("auth_status")).toHaveLength(1);
  });
});

describe("useUpdater", () => {
  it("downloads with progress, then restarts", async () => {
    installShell();
    let report: ((e: unknown) => void) | undefined;
    let finish: () => void = () => {};
    const update = {
      version: "2.0.0", currentVersion: "1.0.0", body: "notes",
      downloadAndInstall: vi.fn((cb) => {
        report = cb;
        return new Promise<void>((r) => (finish = r));
      }),
    };
    updater.check.mockResolvedValue(update);
    updater.relaunch.mockResolvedValue(undefined);
    const { result } = renderHook(() => useUpdater());
    await waitFor(() => expect(result.current.status).toBe("available"));
    expect(result.current.version).toBe("2.0.0");
    act(() => {
      void result.current.install();
    });
    await waitFor(() => expect(result.current.status).toBe("downloading"));
    act(() => report!({ event: "Started", data: { contentLength: 1000 } }));
    act(() => report!({ event: "Progress", data: { chunkLength: 250 } }));
    expect(result.current.progress).toBe(0.25);
    act(() => report!({ event: "Progress", data: { chunkLength: 1000 } }));
    expect(result.current.progress).toBe(1);
    await act(async () => finish());
    await waitFor(() => expect(result.current.status).toBe("ready"));
    expect(updater.relaunch).toHaveBeenCalledTimes(1);
  });

  it("keeps a silent failure quiet and shows a requested one", async () => {
    updater.check.mockRejectedValue(new Error("Updates are not available in this build."));
    const { result } = renderHook(() => useUpdater());
    await waitFor(() => expect(updater.check).toHaveBeenCalled());
    expect(result.current.status).toBe("idle");
    await act(() => result.current.check(false));
    expect(result.current).toMatchObject({ status: "error", error: "Updates are not available in this build." });
    updater.check.mockRejectedValue({ kind: "Network", message: "The update server could not be reached." });
    await act(() => result.current.check(false));
    expect(result.current.error).toBe("The update server could not be reached.");
    updater.check.mockResolvedValue(null);
    await act(() => result.current.check(false));
    expect(result.current.status).toBe("upToDate");
  });
});

describe("material options", () => {
  const m = (id: string, title: string | null, source_uri: string | null, kind = "web", source = "system") =>
    ({ id, title, source_uri, kind, source, content_hash: null, created_at: 0, updated_at: 0, deleted: false, dirty: false });

  it.each<[string, ReturnType<typeof m> | null, string]>([
    ["a title", m("id", "  Photosynthesis  ", "https://x/y"), "Photosynthesis"],
    ["a blank title and a Windows path", m("id", "  ", "C:\\Users\\ada\\notes.pdf"), "notes.pdf"],
    ["an address ending in a slash", m("id", null, "https://example.org/"), "https://example.org/"],
    ["neither", m("abcdef123456", null, null), "abcdef12…"],
    ["no material", null, "abcdef12…"],
  ])("materialLabel of %s", (_, material, label) => {
    expect(materialLabel(material, "abcdef123456")).toBe(label);
  });

  it("counts items by material, builds chips only for two kinds, and sorts ignoring case and accents", () => {
    const mats = new Map([["a", m("a", "émile", null, "pdf")], ["b", m("b", "Zeta", null, "web")], ["c", m("c", "alpha", null, "video")]]);
    const opts = countByMaterial([{ material_id: "a" }, { material_id: "a" }, { material_id: null }, { material_id: "b" }, { material_id: "c" }], mats);
    expect(opts.find((o) => o.id === "unsorted")).toEqual({ id: "unsorted", label: "Unsorted", count: 1, kind: "", source: "" });
    expect(pickerEntries(opts, "all", "", true).map((o) => o.label)).toEqual(["All materials", "alpha", "émile", "Unsorted", "Zeta"]);
    expect(pickerEntries(opts, "all", "", true)[0].count).toBe(5);
    expect(pickerEntries(opts, "all", "E", true).map((o) => o.label)).toEqual(["émile", "Unsorted", "Zeta"]);
    expect(offeredChips(opts)).toEqual(["all", "documents", "web", "media"]);
    expect(offeredChips(opts.filter((o) => o.kind === "web"))).toEqual([]);
  });

  it("the picker chooses with the keyboard and says when nothing matches", () => {
    const opts: MaterialOption[] = [{ id: "a", label: "Alpha", count: 2, kind: "web", source: "system" }, { id: "b", label: "Beta", count: 1, kind: "pdf", source: "system" }];
    const onChange = vi.fn();
    render(<MaterialPicker materials={opts} value="all" onChange={onChange} />);
    fireEvent.click(screen.getByRole("button", { name: /Material/ }));
    const search = screen.getByPlaceholderText("Search materials…");
    fireEvent.keyDown(search, { key: "ArrowDown" });
    fireEvent.keyDown(search, { key: "ArrowDown" });
    fireEvent.keyDown(search, { key: "ArrowDown" });
    fireEvent.keyDown(search, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith("all");
    fireEvent.click(screen.getByRole("button", { name: /Material/ }));
    fireEvent.change(screen.getByPlaceholderText("Search materials…"), { target: { value: "zz" } });
    expect(screen.getByText("No material matches “zz”.")).toBeTruthy();
  });
});

describe("usePagedList", () => {
  it.each([
    [20, 5, 20, 20],
    [60, 100, 20, 60],
    [60, 30, 20, 30],
    [60, 10, 20, 20],
  ])("having shown %i, a list of %i shows %i (initial %i)", (n, length, initial, expected) => {
    expect(nextShown(n, length, initial)).toBe(expected);
  });

  it("loads a step more and reports what is left", () => {
    const items = Array.from({ length: 45 }, (_, i) => i);
    const { result } = renderHook(() => usePagedList(items));
    expect(result.current).toMatchObject({ hasMore: true, remaining: 25 });
    act(() => result.current.loadMore());
    act(() => result.current.loadMore());
    expect(result.current).toMatchObject({ hasMore: false, remaining: 0 });
    expect(result.current.visible).toHaveLength(45);
  });
});

describe("numbers", () => {
  it("eases out and lands on the value", async () => {
    expect(easeOutCubic(0, 100, 0.5)).toBe(87.5);
    expect(easeOutCubic(10, 20, 2)).toBe(20);
    render(<AnimatedNumber value={1234} duration={0} />);
    expect(screen.getByTitle("1234").textContent).toMatch(/1\.2\s?K/);
  });

  it.each<[number, number, string]>([[199, 200, "199"], [200, 200, "200+"], [1000, 1000, "1K+"]])("cappedText(%i, %i) is %s", (n, cap, text) => {
    expect(cappedText(n, cap)).toBe(text);
  });

  it.each<[number, string | null]>([[0, null], [1, "1"], [99, "99"], [100, "99+"], [200, "99+"]])("the badge of %i due cards is %s", (n, text) => {
    expect(badgeText(n)).toBe(text);
  });
});

describe("useAccountSwitchWatch", () => {
  it("empties the cache when the session changes elsewhere, and only then", async () => {
    const shell = installShell({ auth_status: { ok: { signed_in: true, email: "ada@example.org", name: "Ada" } }, probe: { ok: "ada's data" } });
    const client = newClient();
    const { result } = renderHook(
      () => {
        useAccountSwitchWatch();
        return useQuery({ queryKey: ["probe"], queryFn: () => shell.invoke("probe") });
      },
      { wrapper: wrapper(client) },
    );
    await waitFor(() => expect(result.current.data).toBe("ada's data"));
    await act(async () => {
      await client.invalidateQueries({ queryKey: ["auth", "status"] });
    });
    expect(shell.callsOf("probe")).toHaveLength(1);
    shell.reply("auth_status", { ok: { signed_in: true, email: "bob@example.org", name: "Bob" } });
    shell.reply("probe", { ok: "bob's data" });
    await act(async () => {
      shell.fire("auth:changed", null);
    });
    await waitFor(() => expect(result.current.data).toBe("bob's data"));
    expect(shell.callsOf("probe")).toHaveLength(2);
  });

  it("reads every view afresh when content held back for a change of account is shown", async () => {
    const held = "You are signed in, but the content of the account signed in before you could not be removed from this device yet.";
    const shell = installShell({
      auth_status: { ok: { signed_in: true, email: "bob@example.org", name: "Bob", notice: held } },
      probe: { error: { kind: "Database", message: "Your content is not shown until the change of account on this device is finished." } },
    });
    const client = newClient();
    const { result } = renderHook(
      () => {
        useAccountSwitchWatch();
        return { account: useAccount(), probe: useQuery({ queryKey: ["probe"], queryFn: () => shell.invoke("probe") }) };
      },
      { wrapper: wrapper(client) },
    );
    await waitFor(() => expect(result.current.account.status.notice).toBe(held));
    await waitFor(() => expect(result.current.probe.isError).toBe(true));
    // The wipe is made: the backend's answer comes with "auth:changed", and the views read again.
    shell.reply("auth_status", { ok: { signed_in: true, email: "bob@example.org", name: "Bob" } });
    shell.reply("probe", { ok: "bob's data" });
    await act(async () => {
      shell.fire("auth:changed", null);
    });
    await waitFor(() => expect(result.current.probe.data).toBe("bob's data"));
    expect(result.current.account.status.notice).toBeUndefined();
  });
});
