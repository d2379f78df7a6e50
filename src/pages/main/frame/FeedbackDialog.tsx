// The feedback form, opened from the sidebar by the window event "tessarine:feedback-open".

import { useEffect, useId, useRef, useState } from "react";
import { Check, Star, X } from "lucide-react";
import { commands } from "../../../lib/bindings";
import { describeError } from "../../../lib/errors";
import { isRecord } from "../../../lib/json";
import { useAccount } from "../shared/useAccount";
import { ModalDialog } from "../shared/ModalDialog";

export const OPEN_EVENT = "tessarine:feedback-open";
export const DONE_MS = 2200;

export function openFeedback(): void {
  window.dispatchEvent(new Event(OPEN_EVENT));
}

type Category = "idea" | "bug" | "praise" | "other";
type View = "form" | "submitting" | "error" | "done";
const CATEGORIES: { id: Category; label: string }[] = [
  { id: "idea", label: "Idea" },
  { id: "bug", label: "Bug" },
  { id: "praise", label: "Praise" },
  { id: "other", label: "Other" },
];

/** The error line of a refused submission. */
export function feedbackErrorText(error: unknown): string {
  if (isRecord(error)) {
    if (error.kind === "Unauthorized") return "Please sign in to send feedback.";
    // The transport's own text of an unreachable backend is for the log, not the learner.
    if (error.kind === "Network" || error.kind === "Backend" || error.kind === "RateLimited") return describeError(error);
    if (typeof error.message === "string" && error.message !== "") return error.message;
  }
  return "Couldn't send feedback. Please try again.";
}

export function FeedbackDialog() {
  const { status } = useAccount();
  const [open, setOpen] = useState(false);
  const [category, setCategory] = useState<Category>("idea");
  const [rating, setRating] = useState(0);
  const [message, setMessage] = useState("");
  const [view, setView] = useState<View>("form");
  const [error, setError] = useState<string | null>(null);
  const titleId = useId();
  const textRef = useRef<HTMLTextAreaElement>(null);

  const reset = () => {
    setCategory("idea");
    setRating(0);
    setMessage("");
    setView("form");
    setError(null);
  };

  useEffect(() => {
    const onOpen = () => {
      setView("form");
      setError(null);
      setOpen(true);
    };
    window.addEventListener(OPEN_EVENT, onOpen);
    return () => window.removeEventListener(OPEN_EVENT, onOpen);
  }, []);
  useEffect(() => {
    if (view !== "done") return;
    const t = setTimeout(() => {
      reset();
      setOpen(false);
    }, DONE_MS);
    return () => clearTimeout(t);
  }, [view]);

  if (!open) return null;

  const close = () => {
    reset();
    setOpen(false);
  };
  const send = async () => {
    if (view === "submitting") return;
    const text = message.trim();
    if (text === "") {
      setError("Please enter a message.");
      return;
    }
    setView("submitting");
    setError(null);
    try {
      const reply = await commands.feedbackSubmit({ category, rating: rating === 0 ? null : rating, message: text });
      if (reply.status === "ok") setView("done");
      else {
        setView("error");
        setError(feedbackErrorText(reply.error));
      }
    } catch (e) {
      setView("error");
      setError(feedbackErrorText(e));
    }
  };
  const submitting = view === "submitting";

  // Escape and a press on the backdrop keep what was typed and chosen; Close and Cancel reset it.
  return (
    <ModalDialog className="feedback" labelledBy={titleId} initial={textRef} onDismiss={() => setOpen(false)}>
      <header className="dialog-head">
        <h2 id={titleId}>Send Feedback</h2>
        <button type="button" className="icon-btn" aria-label="Close" onClick={close}>
          <X size={18} aria-hidden />
        </button>
      </header>
      {view === "done" ? (
        <p className="feedback-done" role="status">
          <Check size={18} aria-hidden /> Thanks — your feedback helps us improve Tessarine!
        </p>
      ) : (
        <form
          className="signin-form"
          onSubmit={(e) => {
            e.preventDefault();
            void send();
          }}
        >
          {!status.signed_in && <p className="muted">You need to be signed in for us to follow up on your feedback.</p>}
          <div className="field">
            <span>What's this about?</span>
            <div className="feedback-cats" role="radiogroup" aria-label="Feedback category">
              {CATEGORIES.map((c) => (
                <button key={c.id} type="button" role="radio" aria-checked={category === c.id} className={`chip ${category === c.id ? "chip--on" : ""}`} onClick={() => setCategory(c.id)}>
                  {c.label}
                </button>
              ))}
            </div>
          </div>
          <div className="field">
            <span>How's your experience? (optional)</span>
            <div className="feedback-stars" role="group" aria-label="Rating">
              {[1, 2, 3, 4, 5].map((n) => (
                <button
                  key={n}
                  type="button"
                  className={`star ${n <= rating ? "star--on" : ""}`}
                  aria-label={`${n} star${n === 1 ? "" : "s"}`}
                  aria-pressed={n <= rating}
                  onClick={() => setRating((r) => (r === n ? 0 : n))}
                >
                  <Star size={20} aria-hidden fill={n <= rating ? "currentColor" : "none"} />
                </button>
              ))}
            </div>
          </div>
          <label className="field">
            <span>Tell us more</span>
            <textarea ref={textRef} rows={5} maxLength={4000} placeholder="What did you like, or what could be better?" value={message} onChange={(e) => setMessage(e.target.value)} />
          </label>
          {error && (
            <p className="form-error" role="alert">
              {error}
            </p>
          )}
          <div className="dialog-actions">
            <button type="button" className="btn btn-ghost" onClick={close}>
              Cancel
            </button>
            <button type="submit" className="btn btn-primary" disabled={submitting || message.trim() === ""}>
              {submitting ? "Sending…" : "Send feedback"}
            </button>
          </div>
        </form>
      )}
    </ModalDialog>
  );
}
