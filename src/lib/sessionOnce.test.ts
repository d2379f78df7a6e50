import { afterEach, describe, expect, it, vi } from "vitest";
import { claimSession, isSessionHandled, resetSessionClaimsForTests, watchSessionClaims } from "./sessionOnce";

afterEach(() => {
  resetSessionClaimsForTests();
  vi.restoreAllMocks();
});

describe("sessionOnce", () => {
  it("grants a session's claim once", () => {
    expect(isSessionHandled("s1")).toBe(false);
    expect(claimSession("s1")).toBe(true);
    expect(claimSession("s1")).toBe(false);
    expect(isSessionHandled("s1")).toBe(true);
    expect(claimSession("s2")).toBe(true);
  });

  it("sees a claim another window wrote to the shared storage", () => {
    localStorage.setItem("tessarine-sessions-handled", JSON.stringify(["elsewhere"]));
    expect(claimSession("elsewhere")).toBe(false);
  });

  it("survives unreadable storage and refusing storage", () => {
    localStorage.setItem("tessarine-sessions-handled", "{not json");
    expect(claimSession("a")).toBe(true);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(claimSession("b")).toBe(true);
    expect(claimSession("b")).toBe(false);
  });

  it("keeps the newest 200 claims", () => {
    for (let i = 0; i < 205; i++) claimSession(`s${i}`);
    const kept = JSON.parse(localStorage.getItem("tessarine-sessions-handled")!) as string[];
    expect(kept).toHaveLength(200);
    expect(kept[0]).toBe("s5");
  });

  it("announces the ids newly claimed in another window", () => {
    const seen: string[] = [];
    const stop = watchSessionClaims((id) => seen.push(id));
    const key = "tessarine-sessions-handled";
    window.dispatchEvent(new StorageEvent("storage", { key, oldValue: '["a"]', newValue: '["a","b"]' }));
    window.dispatchEvent(new StorageEvent("storage", { key: "other", oldValue: null, newValue: '["c"]' }));
    stop();
    window.dispatchEvent(new StorageEvent("storage", { key, oldValue: '["a","b"]', newValue: '["a","b","d"]' }));
    expect(seen).toEqual(["b"]);
  });
});
