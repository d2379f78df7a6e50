// The learner's account session, shared by every view of the main window.
//
// Signing in, signing up and signing out empty the page's whole query cache, so no view keeps
// showing the previous account's data. The credentials go straight to the command: they never
// enter the query cache, a mutation cache or a log.

import { useCallback, useEffect, useRef } from "react";
import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { commands, type AppError, type AuthStatus, type Credentials, type ProfileUpdate, type Result } from "../../../lib/bindings";
import { useAppEvent } from "../../../lib/events";
import { isRecord } from "../../../lib/json";
import { ReplyError } from "../../../lib/errors";
import { data, keys } from "./query";

export const SIGNED_OUT: AuthStatus = { signed_in: false, email: null, name: null };

/** The short text of a failure of the bridge itself: a text unchanged, else the message, else the kind, else "unknown". */
export function accountErrorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message || "unknown";
  if (isRecord(error)) {
    if (typeof error.message === "string" && error.message !== "") return error.message;
    if (typeof error.kind === "string" && error.kind !== "") return error.kind;
  }
  return "unknown";
}

async function account<T>(reply: Promise<Result<T, AppError>>): Promise<T> {
  let r: Result<T, AppError>;
  try {
    r = await reply;
  } catch (e) {
    throw new Error(accountErrorText(e));
  }
  if (r.status === "ok") return r.data;
  // The reply's kind stays with the failure: the views word it (an unreachable backend, a
  // refused sign-in) for the learner.
  throw new ReplyError(r.error);
}

function readStatus(value: unknown): AuthStatus {
  if (!isRecord(value)) return SIGNED_OUT;
  const status: AuthStatus = {
    signed_in: value.signed_in === true,
    email: typeof value.email === "string" ? value.email : null,
    name: typeof value.name === "string" ? value.name : null,
  };
  // What the learner is told beside the state: the content did not follow the account as asked
  // (it is not shown until it does).
  if (typeof value.notice === "string" && value.notice !== "") status.notice = value.notice;
  return status;
}

/**
 * Empties the page's query cache for a new account: running fetches are cancelled, every cached
 * result and every kept mutation is dropped, the views on screen fetch afresh, and the session
 * becomes `status`.
 */
export async function switchAccount(client: QueryClient, status: AuthStatus): Promise<void> {
  switchedTo.set(client, identity(status));
  await client.cancelQueries();
  client.getMutationCache().clear();
  client.removeQueries({ type: "inactive" });
  client.setQueryData(keys.auth, status);
  await client.resetQueries({ predicate: (q) => !(q.queryKey[0] === "auth" && q.queryKey[1] === "status") });
}

/**
 * Who the session belongs to, as far as cached data is concerned. Content held back while a
 * notice stands is another identity: when it is shown again, every view reads afresh.
 */
function identity(status: AuthStatus): string {
  return (status.signed_in ? `in:${status.email ?? ""}` : "out") + (status.notice ? ":held" : "");
}
const switchedTo = new WeakMap<QueryClient, string>();

/**
 * This page's own account operations in flight. The "auth:changed" one of them causes reaches the
 * page before its reply, which carries the new state: asking the backend again would only repeat it.
 */
const ownChanges = new WeakMap<QueryClient, number>();
async function ownChange<T>(client: QueryClient, run: () => Promise<T>): Promise<T> {
  ownChanges.set(client, (ownChanges.get(client) ?? 0) + 1);
  try {
    return await run();
  } finally {
    ownChanges.set(client, (ownChanges.get(client) ?? 1) - 1);
  }
}

/**
 * Empties the cache also when the session changes without this page signing in or out (the
 * account signed out elsewhere, or its session expired): mounted once by the frame.
 */
export function useAccountSwitchWatch(): void {
  const client = useQueryClient();
  const { status, loading } = useAccount();
  const now = loading ? null : identity(status);
  const last = useRef<string | null>(null);
  useEffect(() => {
    if (now === null) return;
    if (last.current !== null && last.current !== now && switchedTo.get(client) !== now) void switchAccount(client, status);
    last.current = now;
  }, [now, client, status]);
}

export interface Account {
  status: AuthStatus;
  /** The first answer is pending. */
  loading: boolean;
  signIn(credentials: Credentials): Promise<void>;
  signUp(credentials: Credentials): Promise<void>;
  /** Resolves to what the learner must be told about it (changes kept on this device), else null. */
  signOut(): Promise<string | null>;
  updateProfile(update: ProfileUpdate): Promise<void>;
  /** Resolves to the command's confirmation text. */
  requestPasswordReset(email: string): Promise<string>;
}

export function useAccount(): Account {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: keys.auth,
    queryFn: async () => readStatus(await data(commands.authStatus())),
    staleTime: 30_000,
  });
  useAppEvent("auth:changed", () => {
    if ((ownChanges.get(client) ?? 0) > 0) return;
    // Every view's hook hears the event: they share one read of the new state.
    void client.invalidateQueries({ queryKey: keys.auth }, { cancelRefetch: false });
  });

  const signIn = useCallback(
    async (c: Credentials) =>
      switchAccount(client, readStatus(await ownChange(client, () => account(commands.authLogin({ email: c.email, password: c.password }))))),
    [client],
  );
  const signUp = useCallback(
    async (c: Credentials) =>
      switchAccount(
        client,
        readStatus(await ownChange(client, () => account(commands.authRegister({ email: c.email, password: c.password, name: c.name ?? null })))),
      ),
    [client],
  );
  const signOut = useCallback(async () => {
    const reply = await ownChange(client, () => account(commands.authLogout()));
    await switchAccount(client, readStatus(reply));
    return isRecord(reply) && typeof reply.notice === "string" && reply.notice !== "" ? reply.notice : null;
  }, [client]);
  const updateProfile = useCallback(
    async (update: ProfileUpdate) => {
      client.setQueryData(keys.auth, readStatus(await ownChange(client, () => account(commands.authUpdateProfile(update)))));
    },
    [client],
  );
  const requestPasswordReset = useCallback(async (email: string) => {
    const text = await account(commands.authRequestPasswordReset(email));
    return typeof text === "string" ? text : "";
  }, []);

  return {
    status: query.data ?? SIGNED_OUT,
    loading: query.isPending,
    signIn,
    signUp,
    signOut,
    updateProfile,
    requestPasswordReset,
  };
}
