// The capture areas drawn, and the sources and apps allowed or blocked, in three tabs.

import { useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Search, Trash2, X } from "lucide-react";
import type { Prefs, TrackingListing } from "../../../lib/bindings";
import { usePagedList } from "../shared/usePagedList";
import { LoadFailure } from "../shared/LoadFailure";
import { keyDisplayName, keyType, TYPE_FILTERS, type EntryType } from "./settingsModel";

export type ListTab = "authored" | "allowed" | "blocked";

export interface Entry {
  id: string;
  key: string;
  name: string;
  detail: string;
  detailMuted: boolean;
  kind: "region" | "source" | "app";
  type: EntryType;
  title: string | null;
}

export function buildEntries(tab: ListTab, prefs: Prefs, listing: TrackingListing | null): Entry[] {
  if (tab === "authored") {
    const labels = prefs.source_labels ?? {};
    return Object.keys(prefs.capture_regions ?? {}).map((key) => ({
      id: `region:${key}`,
      key,
      name: labels[key] || keyDisplayName(key),
      detail: (prefs.capture_modes ?? {})[key] === "region" ? "Capturing this area only" : "Saved, not in use",
      detailMuted: false,
      kind: "region",
      type: keyType(key),
      title: null,
    }));
  }
  if (!listing) return [];
  const sources = (tab === "allowed" ? listing.allowed_sources : listing.blocked_sources) ?? [];
  const apps = (tab === "allowed" ? listing.allowed : listing.blocked) ?? [];
  return [
    ...sources.map((s): Entry => {
      // Named by the listing's display text, with the key's own name (a site's host, a file's
      // name) as detail; a source without display text is named by that, with its address.
      const own = keyDisplayName(s.key);
      const name = s.display?.trim() || own;
      const detail = own !== name ? own : s.key !== name ? s.key : "";
      return { id: `source:${s.key}`, key: s.key, name, detail, detailMuted: false, kind: "source", type: keyType(s.key), title: null };
    }),
    ...apps.map((a): Entry => ({
      id: `app:${a.app}`,
      key: a.app,
      name: a.app,
      detail: a.title || "(no document title seen yet)",
      detailMuted: !a.title,
      kind: "app",
      type: "app",
      title: a.title,
    })),
  ];
}

export function matchesSearch(e: Entry, search: string): boolean {
  const q = search.trim().toLowerCase();
  return q === "" || e.name.toLowerCase().includes(q) || e.detail.toLowerCase().includes(q) || e.key.toLowerCase().includes(q);
}

export interface TrackedSourcesListProps {
  prefs: Prefs;
  listing: TrackingListing | null;
  /** The listing could not be read: the Allowed and Blocked tabs say so, with Retry, never "none". */
  unread?: { error: unknown; retry: () => void } | null;
  onClearRegion: (key: string) => void;
  onMove: (entry: Entry, to: "allow" | "block") => void;
  onForget: (entry: Entry) => void;
  /** Whether an action on the entry (by its id) is running: its buttons wait for it. */
  busy?: (entryId: string) => boolean;
  /** The sentence of the entry's last failed action, shown under it, or null. */
  failureOf?: (entryId: string) => string | null;
}

const TABS: { id: ListTab; label: string }[] = [
  { id: "authored", label: "Authored" },
  { id: "allowed", label: "Allowed" },
  { id: "blocked", label: "Blocked" },
];

export function TrackedSourcesList({ prefs, listing, unread = null, onClearRegion, onMove, onForget, busy = () => false, failureOf = () => null }: TrackedSourcesListProps) {
  const [tab, setTab] = useState<ListTab>("authored");
  const [filters, setFilters] = useState<Record<ListTab, EntryType | "all">>({ authored: "all", allowed: "all", blocked: "all" });
  const [search, setSearch] = useState("");
  const tabRefs = useRef<Record<ListTab, HTMLButtonElement | null>>({ authored: null, allowed: null, blocked: null });

  const all = useMemo(
    () => ({ authored: buildEntries("authored", prefs, listing), allowed: buildEntries("allowed", prefs, listing), blocked: buildEntries("blocked", prefs, listing) }),
    [prefs, listing],
  );
  const entries = all[tab];
  const types = TYPE_FILTERS.filter((f) => entries.some((e) => e.type === f.type));
  const filter = filters[tab];
  const filtered = entries.filter((e) => (filter === "all" || e.type === filter) && matchesSearch(e, search));
  const paged = usePagedList(filtered);

  const onTabKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const i = TABS.findIndex((t) => t.id === tab);
    const next = TABS[(i + (e.key === "ArrowRight" ? 1 : TABS.length - 1)) % TABS.length].id;
    setTab(next);
    tabRefs.current[next]?.focus();
  };

  const empty =
    entries.length === 0
      ? tab === "authored"
        ? "No capture areas drawn yet."
        : tab === "allowed"
          ? "No approved sources yet."
          : "No blocked sources."
      : search.trim() !== ""
        ? `Nothing here matches “${search}”.`
        : "Nothing of this type in this list.";

  return (
    <div className="tracked">
      <div className="tracked-tabs" role="tablist" aria-label="Tracked sources" onKeyDown={onTabKey}>
        {TABS.map((t) => (
          <button
            key={t.id}
            ref={(el) => {
              tabRefs.current[t.id] = el;
            }}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            tabIndex={tab === t.id ? 0 : -1}
            className={`tracked-tab ${tab === t.id ? "tracked-tab--on" : ""}`}
            onClick={() => setTab(t.id)}
          >
            {t.label} <span className="tracked-count">{unread && t.id !== "authored" ? "—" : all[t.id].length}</span>
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-label={TABS.find((t) => t.id === tab)!.label}>
        {types.length >= 2 && (
          <div className="tracked-filters" role="group" aria-label="Type">
            {[{ type: "all" as const, label: "All" }, ...types].map((f) => (
              <button key={f.type} type="button" className={`chip ${filter === f.type ? "chip--on" : ""}`} aria-pressed={filter === f.type} onClick={() => setFilters((x) => ({ ...x, [tab]: f.type }))}>
                {f.label}
              </button>
            ))}
          </div>
        )}
        <div className="tracked-search">
          <Search size={14} aria-hidden />
          <input type="text" placeholder="Search by name or address…" aria-label="Search by name or address" value={search} onChange={(e) => setSearch(e.target.value)} />
          {search !== "" && (
            <button type="button" className="icon-btn" aria-label="Clear search" onClick={() => setSearch("")}>
              <X size={14} aria-hidden />
            </button>
          )}
        </div>
        {unread && tab !== "authored" ? (
          <LoadFailure title="Couldn't load the apps and sites you allowed and blocked." error={unread.error} onRetry={unread.retry} />
        ) : filtered.length === 0 ? (
          <p className="muted tracked-empty">{empty}</p>
        ) : (
          <ul className="tracked-list">
            {paged.visible.map((e) => {
              const waiting = busy(e.id);
              const failed = failureOf(e.id);
              return (
              <li key={e.id} className="tracked-item">
                <div className="tracked-text">
                  <span className="tracked-name" title={e.key}>
                    {e.name}
                  </span>
                  <span className={`tracked-detail ${e.detailMuted ? "muted" : ""}`}>{e.detail}</span>
                </div>
                {e.kind === "region" ? (
                  <button type="button" className="icon-btn" aria-label={`Clear the capture area for ${e.name}`} title="Clear the capture area" disabled={waiting} onClick={() => onClearRegion(e.key)}>
                    <Trash2 size={15} aria-hidden />
                  </button>
                ) : (
                  <>
                    <button type="button" className="btn btn-secondary" disabled={waiting} onClick={() => onMove(e, tab === "allowed" ? "block" : "allow")}>
                      {tab === "allowed" ? "Block" : "Allow"}
                    </button>
                    <button type="button" className="icon-btn" aria-label={`Forget ${e.name}`} title="Forget" disabled={waiting} onClick={() => onForget(e)}>
                      <X size={15} aria-hidden />
                    </button>
                  </>
                )}
                {failed && (
                  <p className="form-error tracked-failure" role="alert">
                    {failed}
                  </p>
                )}
              </li>
              );
            })}
          </ul>
        )}
        {paged.hasMore && (
          <>
            <div ref={paged.sentinelRef} aria-hidden="true" />
            <button type="button" className="btn btn-ghost" onClick={paged.loadMore}>
              Load more <span className="muted">({paged.remaining} left)</span>
            </button>
          </>
        )}
        {tab === "authored" && entries.length > 0 && <p className="muted tracked-hint">Clearing one asks you to draw a new area next time you open that page.</p>}
      </div>
    </div>
  );
}
