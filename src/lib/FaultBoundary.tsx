// A render fault kept to its part of a page: what throws while rendering (a reply of an
// unexpected shape) shows the part's fallback instead of blanking the whole page, and reloading
// mounts the part afresh. The overlay windows use `OverlayFault` as their fallback.

import { Component, Fragment, useRef, useState, type ErrorInfo, type ReactNode } from "react";
import { actionFailure } from "./errors";
import { useReportedSize, type Size } from "./measure";

export interface FaultBoundaryProps {
  /** What shows instead of the children after a fault; `reload` mounts them afresh. */
  fallback: (reload: () => void, error: unknown) => ReactNode;
  /** Runs before a reload mounts the children again (to drop what they read). */
  onReload?: () => void;
  children: ReactNode;
}

interface FaultBoundaryState {
  fault: { error: unknown } | null;
  generation: number;
}

export class FaultBoundary extends Component<FaultBoundaryProps, FaultBoundaryState> {
  state: FaultBoundaryState = { fault: null, generation: 0 };

  static getDerivedStateFromError(error: unknown): Partial<FaultBoundaryState> {
    return { fault: { error } };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.warn("a part of the page failed to render and was replaced by its fallback", error, info.componentStack);
  }

  private reload = () => {
    this.props.onReload?.();
    this.setState((s) => ({ fault: null, generation: s.generation + 1 }));
  };

  render(): ReactNode {
    if (this.state.fault) return this.props.fallback(this.reload, this.state.fault.error);
    return <Fragment key={this.state.generation}>{this.props.children}</Fragment>;
  }
}

export interface OverlayFaultProps {
  onReload: () => void;
  /** Shows the overlay's window at the card's size (the window is shaped to the card). */
  present?: (size: Size) => void;
  /** Hides the overlay's window; a rejection is said on the card. */
  dismiss?: () => Promise<unknown>;
  /** The card's class (the overlay card by default). */
  className?: string;
}

/** The card an overlay window shows after a render fault: a sentence, Reload and Close. */
export function OverlayFault({ onReload, present, dismiss, className = "ov-card" }: OverlayFaultProps) {
  const card = useRef<HTMLDivElement>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useReportedSize(card, [failure], present !== undefined, (size) => present?.(size));
  const close = () => {
    setFailure(null);
    dismiss?.().catch((e: unknown) => setFailure(actionFailure("close this card", e)));
  };
  return (
    <div ref={card} className={className} data-window-shape="card" role="alert">
      <p className="ov-title">Something went wrong in this card.</p>
      <p className="ov-note">Reload it to try again. Nothing you saved is lost.</p>
      {failure && <p className="ov-error">{failure}</p>}
      <div className="ov-actions">
        <button type="button" className="ov-btn ov-btn--primary" onClick={onReload}>
          Reload
        </button>
        {dismiss && (
          <button type="button" className="ov-btn ov-btn--quiet" onClick={close}>
            Close
          </button>
        )}
      </div>
    </div>
  );
}

/** An overlay page inside its boundary. */
export function OverlayPage({ children, ...card }: Omit<OverlayFaultProps, "onReload"> & { children: ReactNode }) {
  return <FaultBoundary fallback={(reload) => <OverlayFault onReload={reload} {...card} />}>{children}</FaultBoundary>;
}
