// The Materials tab: every material the learner reads from, found by text, source and order;
// books added by hand, renamed or deleted; a material's document opened beside the list; the
// camera scanner started on a hard copy.

import { useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  BookOpen, Camera, Dot, Eye, FileText, Headphones, Monitor, Pencil, Plus, Search, Smartphone, Trash2, Video, X,
  type LucideIcon,
} from "lucide-react";
import { commands, type Material } from "../../../lib/bindings";
import { actionFailure } from "../../../lib/errors";
import { formatDate } from "../../../lib/format";
import { data, FailureNote, LoadFailure, retryOf, usePagedList, type TabProps } from "../shared";
import { MaterialDocumentView } from "./MaterialDocumentView";
import { HardCopyScanner } from "./scanner/HardCopyScanner";
import {
  CHANGED_KEYS, deletedKeys, FILTERS, materialDisplayName, materialSourceBadge, noMatchText, SORTS, visibleMaterials,
  type BadgeIcon, type FilterKey, type SortKey,
} from "./materials";
import { DiscardDialog } from "./DiscardDialog";
import { segmentDrafts } from "./segmentDrafts";
import "./materials.css";

export const MATERIALS_LIMIT = 500;
export const materialsListKey = ["materials", "list", { limit: MATERIALS_LIMIT }] as const;

const ICONS: Record<BadgeIcon, LucideIcon> = {
  video: Video, headphones: Headphones, monitor: Monitor, "book-open": BookOpen, smartphone: Smartphone, dot: Dot,
};

const list = (v: unknown): Material[] => (Array.isArray(v) ? (v as Material[]) : []);

export function MaterialsTab({ subRoute }: TabProps) {
  const queryClient = useQueryClient();
  const query = useQuery({
    queryKey: materialsListKey,
    queryFn: async () => list(await data(commands.dbGetMaterials(MATERIALS_LIMIT))),
    staleTime: 15_000,
  });
  const materials = query.data ?? [];

  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<FilterKey>("all");
  const [sort, setSort] = useState<SortKey>("recent");
  const [adding, setAdding] = useState(false);
  const [newName, setNewName] = useState("");
  // A sub-route names the material whose document opens first; else the one holding corrections
  // typed before the tab was last left.
  const [openId, setOpenId] = useState<string | null>(() => (subRoute && subRoute.trim() !== "" ? subRoute : segmentDrafts.materialWithDrafts()));
  const [scanning, setScanning] = useState<Material | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [renameText, setRenameText] = useState("");
  const [renameError, setRenameError] = useState<string | null>(null);
  // Unsaved text in the open document, and a leave that waits for the learner's answer.
  const [unsaved, setUnsaved] = useState(false);
  const [pendingLeave, setPendingLeave] = useState<{ to: string | null } | null>(null);

  const visible = useMemo(() => visibleMaterials(materials, filter, search, sort), [materials, filter, search, sort]);
  const paged = usePagedList(visible, 20, 20);
  const open = openId === null ? null : (materials.find((m) => m.id === openId) ?? null);

  // The open material left the list (deleted, or no longer among the newest): close its view.
  useEffect(() => {
    if (openId !== null && query.isSuccess && !query.isFetching && !materials.some((m) => m.id === openId)) {
      segmentDrafts.discard(openId);
      setOpenId(null);
      setUnsaved(false);
    }
  }, [openId, materials, query.isSuccess, query.isFetching]);

  const invalidate = (keys: readonly (readonly unknown[])[]) => {
    for (const key of keys) void queryClient.invalidateQueries({ queryKey: key });
  };

  const create = useMutation({
    mutationFn: async (name: string) => data(commands.dbCreateMaterial(name, "hardcopy")),
    onSuccess: () => {
      setNewName("");
      setAdding(false);
      invalidate(CHANGED_KEYS);
    },
  });
  const rename = useMutation({
    mutationFn: async ({ id, title }: { id: string; title: string }) => data(commands.dbRenameMaterial(id, title)),
    onSuccess: () => {
      setRenaming(null);
      setRenameError(null);
      invalidate(CHANGED_KEYS);
    },
    onError: (e) => setRenameError(actionFailure("rename the material", e)),
  });
  const remove = useMutation({
    mutationFn: async (id: string) => data(commands.dbDeleteMaterial(id)),
    onSuccess: (_r, id) => {
      setConfirmDelete(null);
      segmentDrafts.discard(id);
      if (openId === id) {
        setOpenId(null);
        setUnsaved(false);
      }
      invalidate(deletedKeys(id));
    },
  });

  const addInput = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (adding) addInput.current?.focus();
  }, [adding]);

  const closeAdd = () => {
    setAdding(false);
    setNewName("");
    create.reset();
  };
  const submitAdd = (e: FormEvent) => {
    e.preventDefault();
    const name = newName.trim();
    if (name === "" || create.isPending) return;
    create.mutate(name);
  };

  const startRename = (m: Material) => {
    setConfirmDelete(null);
    setRenameError(null);
    setRenaming(m.id);
    setRenameText(materialDisplayName(m));
  };
  const submitRename = (e: FormEvent, id: string) => {
    e.preventDefault();
    const title = renameText.trim();
    if (title === "") {
      setRenameError("Name cannot be empty.");
      return;
    }
    rename.mutate({ id, title });
  };
  const startDelete = (id: string) => {
    setRenaming(null);
    setRenameError(null);
    remove.reset();
    setConfirmDelete(id);
  };

  // Changing or closing the open document asks first while it holds unsaved text.
  const openMaterial = (to: string | null) => {
    if (to === openId) return;
    if (unsaved) {
      setPendingLeave({ to });
      return;
    }
    setOpenId(to);
  };
  const discardAndLeave = () => {
    const to = pendingLeave?.to ?? null;
    if (openId !== null) segmentDrafts.discard(openId);
    setPendingLeave(null);
    setUnsaved(false);
    setOpenId(to);
  };

  const renderList = () => {
    if (query.isPending) return <p className="mtab-note">Loading…</p>;
    if (query.isError)
      return (
        <LoadFailure title="Couldn't load your materials." className="mtab-failure" {...retryOf(query)} />
      );
    if (materials.length === 0)
      return (
        <div className="mtab-empty">
          <FileText size={28} aria-hidden="true" />
          <h2>No materials yet</h2>
          <p>Read a tracked document on screen and it lands here automatically — or add a material above to scan a physical book.</p>
        </div>
      );
    if (visible.length === 0) return <p className="mtab-note">{noMatchText(search)}</p>;
    return (
      <>
        <ul className="mtab-list" aria-label="Materials">
          {paged.visible.map((m) => {
            const name = materialDisplayName(m);
            const badge = materialSourceBadge(m);
            const Icon = ICONS[badge.icon];
            if (confirmDelete === m.id)
              return (
                <li key={m.id} className="mtab-row mtab-row--confirm" role="alertdialog" aria-label={`Delete ${name}?`}>
                  <p>
                    Delete “{name}”? Everything made from it — captured passages, flashcards, notes and assessments — leaves your library too.
                  </p>
                  {remove.isError && remove.variables === m.id && (
                    <div className="mtab-row-error" role="alert">
                      <p>{`Couldn't delete “${name}”. It is still in your library — try again.`}</p>
                      <FailureNote error={remove.error} />
                    </div>
                  )}
                  <div className="mtab-row-actions">
                    <button type="button" className="btn btn-danger" disabled={remove.isPending} onClick={() => remove.mutate(m.id)}>
                      {remove.isPending ? "Deleting…" : "Delete"}
                    </button>
                    <button type="button" className="btn btn-ghost" onClick={() => setConfirmDelete(null)}>
                      Cancel
                    </button>
                  </div>
                </li>
              );
            if (renaming === m.id)
              return (
                <li key={m.id} className="mtab-row mtab-row--rename">
                  <form onSubmit={(e) => submitRename(e, m.id)} className="mtab-rename">
                    <input
                      aria-label="Material name"
                      autoFocus
                      value={renameText}
                      disabled={rename.isPending}
                      onChange={(e) => setRenameText(e.target.value)}
                      onKeyDown={(e: KeyboardEvent) => {
                        if (e.key === "Escape") {
                          e.stopPropagation();
                          setRenaming(null);
                          setRenameError(null);
                        }
                      }}
                    />
                    <button type="submit" className="btn btn-primary" disabled={rename.isPending}>
                      {rename.isPending ? "Saving…" : "Save"}
                    </button>
                    <button type="button" className="btn btn-ghost" disabled={rename.isPending} onClick={() => { setRenaming(null); setRenameError(null); }}>
                      Cancel
                    </button>
                  </form>
                  {renameError && <p className="mtab-row-error" role="alert">{renameError}</p>}
                </li>
              );
            return (
              <li key={m.id} className={`mtab-row${openId === m.id ? " is-open" : ""}`}>
                <button type="button" className="mtab-row-main" title={m.source_uri ?? name} aria-current={openId === m.id ? "true" : undefined} onClick={() => openMaterial(m.id)}>
                  <Icon size={18} aria-hidden="true" className="mtab-row-icon" />
                  <span className="mtab-row-text">
                    <span className="mtab-row-name">{name}</span>
                    <span className="mtab-row-meta">{[badge.label, m.kind, formatDate(m.updated_at)].join(" · ")}</span>
                  </span>
                </button>
                <div className="mtab-row-actions">
                  <button type="button" className="icon-btn" title="View document" aria-label={`View ${name}`} onClick={() => openMaterial(m.id)}>
                    <Eye size={16} aria-hidden="true" />
                  </button>
                  {m.source === "hardcopy" && (
                    <button type="button" className="icon-btn" title="Track reading with the camera" aria-label={`Scan pages into ${name}`} onClick={() => setScanning(m)}>
                      <Camera size={16} aria-hidden="true" />
                    </button>
                  )}
                  <button type="button" className="icon-btn" title="Rename" aria-label={`Rename ${name}`} onClick={() => startRename(m)}>
                    <Pencil size={16} aria-hidden="true" />
                  </button>
                  <button type="button" className="icon-btn icon-btn--danger" title="Delete" aria-label={`Delete ${name}`} onClick={() => startDelete(m.id)}>
                    <Trash2 size={16} aria-hidden="true" />
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
        {paged.hasMore && (
          <div className="mtab-more" ref={paged.sentinelRef}>
            <button type="button" className="btn btn-secondary" onClick={paged.loadMore}>
              Load more ({paged.remaining} left)
            </button>
          </div>
        )}
      </>
    );
  };

  return (
    <div className={`mtab${open ? " is-viewing" : ""}`}>
      <div className="mtab-side">
        <header className="mtab-header">
          <div className="mtab-title">
            <h1>Materials</h1>
            {query.isSuccess && <span className="mtab-badge">{materials.length}</span>}
          </div>
          <p className="mtab-subtitle">
            Everything you're learning from. Open a material to read the document Tessarine wrote from it, or add one and point your camera at a physical book — we'll take care of the rest.
          </p>
        </header>
        <div className="mtab-toolbar">
          <div className="mtab-search">
            <Search size={16} aria-hidden="true" />
            <input type="search" placeholder="Search materials…" aria-label="Search materials" value={search} onChange={(e) => setSearch(e.target.value)} />
            {search !== "" && (
              <button type="button" className="icon-btn" aria-label="Clear search" onClick={() => setSearch("")}>
                <X size={14} aria-hidden="true" />
              </button>
            )}
          </div>
          <div className="mtab-chips" role="group" aria-label="Filter by capture source">
            {FILTERS.map((f) => (
              <button key={f.key} type="button" className={`mtab-chip${filter === f.key ? " is-on" : ""}`} aria-pressed={filter === f.key} onClick={() => setFilter(f.key)}>
                {f.label}
              </button>
            ))}
          </div>
          <label className="mtab-sort">
            <span className="visually-hidden">Sort materials</span>
            <select value={sort} onChange={(e) => setSort(e.target.value as SortKey)}>
              {SORTS.map((s) => (
                <option key={s.key} value={s.key}>
                  {s.label}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="btn btn-primary mtab-add" aria-expanded={adding} onClick={() => (adding ? closeAdd() : setAdding(true))}>
            <Plus size={16} aria-hidden="true" /> Add material
          </button>
        </div>
        {adding && (
          <form className="mtab-addform" onSubmit={submitAdd}>
            <input
              ref={addInput}
              aria-label="New material name"
              placeholder="Material name (e.g. “Atomic Habits — Ch. 3”)"
              value={newName}
              onChange={(e) => setNewName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Escape") closeAdd();
              }}
            />
            <button type="submit" className="btn btn-primary" disabled={create.isPending || newName.trim() === ""}>
              {create.isPending ? "Adding…" : "Add"}
            </button>
            <button type="button" className="btn btn-ghost" onClick={closeAdd}>
              Cancel
            </button>
          </form>
        )}
        {create.isError && (
          <p className="mtab-error" role="alert">
            {actionFailure("create the material", create.error)}
          </p>
        )}
        <div className="mtab-listwrap">{renderList()}</div>
      </div>
      {open && (
        <div className="mtab-doc">
          <MaterialDocumentView material={open} onBack={() => openMaterial(null)} onUnsavedChange={setUnsaved} />
        </div>
      )}
      {pendingLeave && <DiscardDialog onKeep={() => setPendingLeave(null)} onDiscard={discardAndLeave} />}
      {scanning && <HardCopyScanner material={scanning} onClose={() => setScanning(null)} />}
    </div>
  );
}
