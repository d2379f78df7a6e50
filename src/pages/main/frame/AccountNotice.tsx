// What the main window says about the account when it changes behind the learner's back: the
// backend refused to renew the session (the app signed out by itself), or an overlay asked for a
// sign-in it cannot hold itself.

import { useEffect, useState } from "react";
import { LogIn } from "lucide-react";
import { useAppEvent } from "../../../lib/events";
import { isRecord } from "../../../lib/json";
import { watchSignInRequests } from "../../../lib/signInRequest";
import { useAccount } from "../shared/useAccount";
import { SignInDialog } from "../shared/SignInDialog";

export const SIGNED_OUT_TEXT = "You were signed out. Sign in again to sync and generate.";

/** True for the "auth:changed" payload of a session the backend refused to renew. */
export function isExpiredSession(payload: unknown): boolean {
  return isRecord(payload) && payload.signed_in === false && payload.session_expired === true;
}

export function AccountNotice() {
  const { status } = useAccount();
  const [expired, setExpired] = useState(false);
  const [dialog, setDialog] = useState(false);

  useAppEvent<unknown>("auth:changed", (e) => {
    if (isExpiredSession(e.payload)) setExpired(true);
  });
  useEffect(() => watchSignInRequests(() => setDialog(true)), []);
  // Signed in again, by any road: nothing left to tell.
  useEffect(() => {
    if (status.signed_in) {
      setExpired(false);
      setDialog(false);
    }
  }, [status.signed_in]);

  return (
    <>
      {expired && (
        <div className="update-banner update-banner--error" role="alert">
          <LogIn size={16} aria-hidden />
          <span>{SIGNED_OUT_TEXT}</span>
          <span className="update-banner-actions">
            <button type="button" className="btn btn-ghost" onClick={() => setExpired(false)}>
              Dismiss
            </button>
            <button type="button" className="btn btn-primary" onClick={() => setDialog(true)}>
              Sign in
            </button>
          </span>
        </div>
      )}
      <SignInDialog open={dialog && !status.signed_in} onClose={() => setDialog(false)} />
    </>
  );
}
