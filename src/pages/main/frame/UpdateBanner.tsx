// The banner over the content that offers a newer release and follows its download.

import { Download } from "lucide-react";
import { useUpdater } from "../shared/useUpdater";

export function UpdateBanner() {
  const u = useUpdater();
  if (u.status === "idle" || u.status === "checking" || u.status === "upToDate") return null;
  const p = Math.round(u.progress * 100);
  return (
    <div className={`update-banner update-banner--${u.status}`} role="status" aria-live="polite">
      {u.status === "available" && (
        <>
          <Download size={16} aria-hidden />
          <span>
            <strong>Update available</strong> Version {u.version} is ready to install.
          </span>
          <span className="update-banner-actions">
            <button type="button" className="btn btn-ghost" onClick={u.dismiss}>
              Later
            </button>
            <button type="button" className="btn btn-primary" onClick={() => void u.install()}>
              Update now
            </button>
          </span>
        </>
      )}
      {u.status === "downloading" && (
        <>
          <strong>Downloading update…</strong>
          <span className="update-bar" aria-hidden="true">
            <span style={{ width: `${p}%` }} />
          </span>
          <span>{p}%</span>
        </>
      )}
      {u.status === "ready" && (
        <span>
          <strong>Update installed</strong> Restarting…
        </span>
      )}
      {u.status === "error" && (
        <>
          <span>
            <strong>Update failed</strong> {u.error || "Please try again later."}
          </span>
          <span className="update-banner-actions">
            <button type="button" className="btn btn-ghost" onClick={u.dismiss}>
              Dismiss
            </button>
          </span>
        </>
      )}
    </div>
  );
}
