// Settings › About & updates: the version and the update check.

import { useUpdater } from "../shared/useUpdater";
import { useAppVersion } from "../shared/appVersion";

export function AboutSection() {
  const u = useUpdater();
  const version = useAppVersion();
  const p = Math.round(u.progress * 100);
  const line =
    u.status === "checking"
      ? "Checking for updates…"
      : u.status === "available"
        ? `Version ${u.version} is available.`
        : u.status === "downloading"
          ? `Downloading… ${p}%`
          : u.status === "ready"
            ? "Update installed — restarting…"
            : u.status === "upToDate"
              ? "You're on the latest version."
              : u.status === "error"
                ? u.error || "Update check failed."
                : "Keep Tessarine up to date.";
  return (
    <section className="card about" aria-labelledby="about-title">
      <h2 id="about-title">About &amp; updates</h2>
      <p>
        <strong>Tessarine</strong>
        {version ? ` v${version}` : ""}
      </p>
      <p className="muted">{line}</p>
      <button
        type="button"
        className="btn btn-secondary"
        disabled={u.status === "checking" || u.status === "downloading"}
        onClick={() => void (u.status === "available" ? u.install() : u.check(false))}
      >
        {u.status === "available" ? "Update now" : u.status === "checking" ? "Checking…" : "Check for updates"}
      </button>
    </section>
  );
}
