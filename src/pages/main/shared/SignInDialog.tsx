// The sign-in dialog: sign in, create an account, or ask for a password reset link.
// The password lives only in this form's state, which goes when the dialog closes.

import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { X } from "lucide-react";
import { errorKind, formatError } from "../../../lib/errors";
import { useAccount } from "./useAccount";
import { ModalDialog } from "./ModalDialog";

type View = "login" | "register" | "forgot";

const TITLES: Record<View, string> = { login: "Sign in", register: "Create account", forgot: "Reset password" };
export const REFUSED_SIGN_IN = "That email and password don't match an account. Check them and try again.";

/** What a failed sign-in, sign-up or reset request tells the learner. */
export function signInErrorText(view: View, error: unknown): string {
  if (view === "login" && errorKind(error) === "Unauthorized") return REFUSED_SIGN_IN;
  return formatError(error);
}

export interface SignInDialogProps {
  open: boolean;
  onClose: () => void;
}

export function SignInDialog({ open, onClose }: SignInDialogProps) {
  if (!open) return null;
  return <SignInForm onClose={onClose} />;
}

function SignInForm({ onClose }: { onClose: () => void }) {
  const account = useAccount();
  const titleId = useId();
  const [view, setView] = useState<View>("login");
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirmation, setConfirmation] = useState<string | null>(null);
  const alive = useRef(true);
  const emailRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  useEffect(() => {
    emailRef.current?.focus();
  }, [view]);
  // While a request runs nothing closes the dialog: its answer still has to land here.
  const close = () => {
    if (!busy) onClose();
  };

  const switchTo = (next: View) => {
    setView(next);
    setError(null);
    setConfirmation(null);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    // One request at a time, however the form is submitted again meanwhile.
    if (busy) return;
    setError(null);
    setBusy(true);
    try {
      if (view === "forgot") {
        const text = await account.requestPasswordReset(email.trim());
        if (alive.current) setConfirmation(text);
      } else {
        if (view === "login") await account.signIn({ email, password });
        else await account.signUp({ email, password, name: name.trim() === "" ? null : name.trim() });
        if (alive.current) onClose();
      }
    } catch (err) {
      if (alive.current) setError(signInErrorText(view, err));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  return (
    <ModalDialog className="signin" labelledBy={titleId} initial={emailRef} onDismiss={close}>
      <header className="dialog-head">
        <h2 id={titleId}>{TITLES[view]}</h2>
        <button type="button" className="icon-btn" aria-label="Close" disabled={busy} onClick={close}>
          <X size={18} aria-hidden />
        </button>
      </header>
      {view === "forgot" ? (
        <form className="signin-form" onSubmit={submit}>
          <p className="muted">Enter your account email and we'll send you a link to reset your password.</p>
          <label className="field">
            <span>Email</span>
            <input ref={emailRef} type="email" required value={email} autoComplete="email" onChange={(e) => setEmail(e.target.value)} />
          </label>
          {error && <p className="form-error" role="alert">{error}</p>}
          {confirmation && <p className="form-ok" role="status">{confirmation}</p>}
          <div className="dialog-actions">
            <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => switchTo("login")}>
              Back to sign in
            </button>
            <button type="submit" className="btn btn-primary" disabled={busy}>
              {busy ? "Sending…" : "Send reset link"}
            </button>
          </div>
        </form>
      ) : (
        <form className="signin-form" onSubmit={submit}>
          {view === "register" && (
            <label className="field">
              <span>
                Name <span className="muted">(optional)</span>
              </span>
              <input type="text" maxLength={255} value={name} autoComplete="name" onChange={(e) => setName(e.target.value)} />
            </label>
          )}
          <label className="field">
            <span>Email</span>
            <input ref={emailRef} type="email" required value={email} autoComplete="email" onChange={(e) => setEmail(e.target.value)} />
          </label>
          <label className="field">
            <span>Password</span>
            <input
              type="password"
              required
              minLength={8}
              value={password}
              autoComplete={view === "login" ? "current-password" : "new-password"}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
          {view === "login" && (
            <button type="button" className="link-btn" disabled={busy} onClick={() => switchTo("forgot")}>
              Forgot password?
            </button>
          )}
          {error && <p className="form-error" role="alert">{error}</p>}
          <div className="dialog-actions">
            <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => switchTo(view === "login" ? "register" : "login")}>
              {view === "login" ? "Need an account?" : "Have an account?"}
            </button>
            <button type="submit" className="btn btn-primary" disabled={busy}>
              {view === "login" ? "Sign in" : "Create account"}
            </button>
          </div>
        </form>
      )}
    </ModalDialog>
  );
}
