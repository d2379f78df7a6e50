// The Notes tab: folders, a searchable list of the captured notes and an editor in which the
// learner rewrites a note as rich text stored as Markdown. A failed change says so and keeps what
// was typed; leaving a note with unsaved changes asks first.

import { useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  ArrowLeft,
  ChevronDown,
  ChevronRight,
  FileText,
  FolderOpen,
  Pencil,
  Plus,
  Search,
  StickyNote,
  Trash2,
  X,
} from "lucide-react";
import { commands, type Note, type NoteFolder } from "../../../lib/bindings";
import { formatError } from "../../../lib/errors";
import { commandShiftKey } from "../../../lib/shortcuts";
import { useAppEvent } from "../../../lib/events";
import { LoadFailure } from "../shared/LoadFailure";
import { data, loadedCount, retryOf } from "../shared/query";
import type { TabProps } from "../shared/types";
import { useAccount } from "../shared/useAccount";
import { readCaptured } from "./captured";
import { editorHtmlToMarkdown, markdownToEditorHtml } from "./noteMarkdown";
import { organiseNote, useOrganising } from "./noteOrganiser";
import {
  editableBody,
  folderCounts,
  folderDeleteText,
  folderLabel,
  noteAge,
  noteTags,
  shownTitle,
  visibleNotes,
} from "./notesModel";
import { RichTextEditor } from "./RichTextEditor";
import "./notes.css";

const NOTES_KEY = ["notes", "all"] as const;
const FOLDERS_KEY = ["note-folders"] as const;

/** The Markdown the editor gives back for `markdown`: the body a just-loaded note holds. */
function normalised(markdown: string): string {
  const area = document.createElement("div");
  area.innerHTML = markdownToEditorHtml(markdown);
  return editorHtmlToMarkdown(area);
}

/** The open note's fields, and what is stored: the body as loaded and as the editor gives it back. */
type Fields = { id: string; title: string; body: string; savedTitle: string; savedBody: string; savedShape: string };

// Unsaved changes of the open note outlive the tab: leaving the tab keeps them here, and the tab
// opens that note with them when it is chosen again.
let draft: { id: string; title: string; body: string } | null = null;

/** The note shortcut, as this platform writes it. */
function Keys() {
  return <kbd>{commandShiftKey("H")}</kbd>;
}

export function NotesTab(_props: TabProps) {
  const client = useQueryClient();
  const signedIn = useAccount().status.signed_in;
  const organising = useOrganising();

  const folders = useQuery({
    queryKey: FOLDERS_KEY,
    queryFn: () => data(commands.dbGetNoteFolders()),
    staleTime: 30_000,
  });
  const notes = useQuery({
    queryKey: NOTES_KEY,
    queryFn: () => data(commands.dbGetNotes(null, 1000)),
    staleTime: 30_000,
  });
  const folderList: NoteFolder[] = folders.data ?? [];
  const noteList: Note[] = notes.data ?? [];

  const [folderId, setFolderId] = useState<string | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(() => draft?.id ?? null);
  const [fields, setFields] = useState<Fields | null>(null);
  const [showSource, setShowSource] = useState(false);
  const [search, setSearch] = useState("");
  const [newFolder, setNewFolder] = useState<{ open: boolean; text: string }>({ open: false, text: "" });
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [noteError, setNoteError] = useState<string | null>(null);
  const [folderError, setFolderError] = useState<string | null>(null);
  /** A note (or none) the learner asked to open while the open one has unsaved changes. */
  const [leaving, setLeaving] = useState<{ to: string | null } | null>(null);

  const selected = noteList.find((n) => n.id === selectedId) ?? null;
  const dirty =
    fields !== null && (fields.title !== fields.savedTitle || (fields.body !== fields.savedBody && fields.body !== fields.savedShape));

  // A note selected before the list holds it is loaded as soon as it does; later changes of the
  // stored note do not replace what the fields hold.
  useEffect(() => {
    if (selected && fields?.id !== selected.id) {
      const title = selected.title ?? "";
      const body = editableBody(selected);
      const kept = draft?.id === selected.id ? draft : null;
      draft = null;
      setFields({
        id: selected.id,
        title: kept?.title ?? title,
        body: kept?.body ?? body,
        savedTitle: title,
        savedBody: body,
        savedShape: normalised(body),
      });
      setShowSource(false);
      setNoteError(null);
    }
  }, [selected, fields?.id]);

  const latest = useRef({ fields, dirty });
  latest.current = { fields, dirty };
  useEffect(
    () => () => {
      const { fields: f, dirty: unsaved } = latest.current;
      if (f && unsaved) draft = { id: f.id, title: f.title, body: f.body };
    },
    [],
  );

  const open = (id: string | null) => {
    setSelectedId(id);
    setFields(null);
    setNoteError(null);
    setLeaving(null);
  };
  const requestOpen = (id: string | null) => {
    if (id === selectedId && id !== null) return;
    if (dirty) setLeaving({ to: id });
    else open(id);
  };

  useAppEvent<unknown>("note:captured", (event) => {
    const captured = readCaptured(event.payload);
    void client.invalidateQueries({ queryKey: NOTES_KEY });
    if (captured) requestOpen(captured.note_id);
  });

  const save = useMutation({
    mutationFn: (f: Fields) => data(commands.dbUpdateNote(f.id, f.title.trim(), f.body)),
    onMutate: () => setNoteError(null),
    onSuccess: (_note, sent) => {
      setFields((f) => (f && f.id === sent.id ? { ...f, savedTitle: sent.title, savedBody: sent.body, savedShape: sent.body } : f));
      void client.invalidateQueries({ queryKey: NOTES_KEY });
    },
    onError: (e) => setNoteError(`Couldn't save the note: ${formatError(e)}`),
  });
  const remove = useMutation({
    mutationFn: (id: string) => data(commands.dbDeleteNote(id)),
    onMutate: () => setNoteError(null),
    onSuccess: (_r, id) => {
      if (selectedId === id) open(null);
      void client.invalidateQueries({ queryKey: NOTES_KEY });
    },
    onError: (e) => setNoteError(`Couldn't delete the note: ${formatError(e)}`),
  });
  const move = useMutation({
    mutationFn: ({ id, to }: { id: string; to: string | null }) => data(commands.dbMoveNote(id, to)),
    onMutate: () => setNoteError(null),
    onSuccess: () => void client.invalidateQueries({ queryKey: NOTES_KEY }),
    onError: (e) => setNoteError(`Couldn't move the note: ${formatError(e)}`),
  });
  const createFolder = useMutation({
    mutationFn: (name: string) => data(commands.dbCreateNoteFolder(name)),
    onMutate: () => setFolderError(null),
    onSuccess: () => {
      setNewFolder({ open: false, text: "" });
      void client.invalidateQueries({ queryKey: FOLDERS_KEY });
    },
    onError: (e) => setFolderError(`Couldn't create the folder: ${formatError(e)}`),
  });
  const renameFolder = useMutation({
    mutationFn: ({ id, name }: { id: string; name: string }) => data(commands.dbRenameNoteFolder(id, name)),
    onMutate: () => setFolderError(null),
    onSuccess: (_f, sent) => {
      setRenaming((r) => (r?.id === sent.id ? null : r));
      void client.invalidateQueries({ queryKey: FOLDERS_KEY });
    },
    onError: (e) => setFolderError(`Couldn't rename the folder: ${formatError(e)}`),
  });
  const deleteFolder = useMutation({
    mutationFn: (id: string) => data(commands.dbDeleteNoteFolder(id)),
    onMutate: () => setFolderError(null),
    onSuccess: (_r, id) => {
      setConfirming(null);
      if (folderId === id) setFolderId(null);
      void client.invalidateQueries({ queryKey: FOLDERS_KEY });
      void client.invalidateQueries({ queryKey: NOTES_KEY });
    },
    onError: (e) => setFolderError(`Couldn't delete the folder: ${formatError(e)}`),
  });

  const counts = useMemo(() => folderCounts(noteList), [noteList]);
  // The counts say "…" while the notes load and "—" when they could not be read, never 0.
  const countOf = (key: string) => loadedCount(notes, counts.get(key) ?? 0);
  const shown = useMemo(() => visibleNotes(noteList, folderId, search), [noteList, folderId, search]);
  const currentFolder = folderList.find((f) => f.id === folderId) ?? null;
  const now = Date.now();

  // The forms' latest state: a field removed by Escape may still report leaving it, and must not
  // then commit what Escape threw away.
  const forms = useRef({ newFolder, renaming });
  forms.current = { newFolder, renaming };

  const submitNewFolder = () => {
    const newFolder = forms.current.newFolder;
    if (!newFolder.open) return;
    const name = newFolder.text.trim();
    if (name === "") {
      setNewFolder({ open: false, text: "" });
      return;
    }
    if (!createFolder.isPending) createFolder.mutate(name);
  };
  const submitRename = () => {
    const renaming = forms.current.renaming;
    if (!renaming) return;
    const name = renaming.text.trim();
    const current = folderList.find((f) => f.id === renaming.id)?.name;
    if (name === "" || name === current) {
      setRenaming(null);
      return;
    }
    if (!renameFolder.isPending) renameFolder.mutate({ id: renaming.id, name });
  };
  const escapeTo = (close: () => void) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      close();
    }
  };

  const reorganise = (note: Note) =>
    void organiseNote(
      client,
      note.id,
      note.source_text,
      folderList.map((f) => f.name),
    );

  const editorOpen = selectedId !== null;

  return (
    <div className={`notes-tab${editorOpen ? " notes-tab--open" : ""}`}>
      <header className="notes-header">
        <h1>
          Notes <span className="notes-pill">{countOf("all")}</span>
        </h1>
        <p className="notes-hint">
          Highlight text in any tracked document and press <Keys /> to capture it here.
          {signedIn ? " Notes are auto-organised into folders." : ""}
        </p>
      </header>

      <div className="notes-columns">
        <nav className="notes-folders" aria-label="Folders">
          <button
            type="button"
            className={`notes-folder${folderId === null ? " notes-folder--active" : ""}`}
            onClick={() => setFolderId(null)}
          >
            <FileText size={15} aria-hidden="true" /> All notes <span className="notes-count">{countOf("all")}</span>
          </button>
          {folders.isError ? (
            <LoadFailure title="Couldn't load the folders." {...retryOf(folders)} />
          ) : null}
          {folderList.map((f) => {
            const count = notes.isSuccess ? (counts.get(f.id) ?? 0) : null;
            if (renaming?.id === f.id) {
              return (
                <form
                  key={f.id}
                  className="notes-folder-form"
                  onSubmit={(e: FormEvent) => {
                    e.preventDefault();
                    submitRename();
                  }}
                >
                  <input
                    autoFocus
                    value={renaming.text}
                    placeholder="Folder name…"
                    aria-label="Rename folder"
                    onChange={(e) => setRenaming({ id: f.id, text: e.target.value })}
                    onBlur={submitRename}
                    onKeyDown={escapeTo(() => {
                      forms.current = { ...forms.current, renaming: null };
                      setRenaming(null);
                    })}
                  />
                </form>
              );
            }
            if (confirming === f.id) {
              return (
                <div key={f.id} role="alertdialog" aria-label={`Delete ${f.name}?`} className="notes-confirm">
                  <p>{folderDeleteText(f.name, count)}</p>
                  <div className="notes-confirm-actions">
                    <button type="button" className="btn btn-secondary notes-danger" disabled={deleteFolder.isPending} onClick={() => deleteFolder.mutate(f.id)}>
                      Delete
                    </button>
                    <button type="button" className="btn btn-secondary" onClick={() => setConfirming(null)}>
                      Cancel
                    </button>
                  </div>
                </div>
              );
            }
            return (
              <div key={f.id} className="notes-folder-row">
                <button
                  type="button"
                  className={`notes-folder${folderId === f.id ? " notes-folder--active" : ""}`}
                  title={f.summary ?? undefined}
                  onClick={() => setFolderId(f.id)}
                >
                  <FolderOpen size={15} aria-hidden="true" /> <span className="notes-folder-name">{f.name}</span>
                  <span className="notes-count">{countOf(f.id)}</span>
                </button>
                <button
                  type="button"
                  className="icon-btn"
                  aria-label={`Rename ${f.name}`}
                  title="Rename folder"
                  onClick={() => {
                    setConfirming(null);
                    setFolderError(null);
                    setRenaming({ id: f.id, text: f.name });
                  }}
                >
                  <Pencil size={13} />
                </button>
                <button
                  type="button"
                  className="icon-btn"
                  aria-label={`Delete ${f.name}`}
                  title="Delete folder"
                  onClick={() => {
                    setRenaming(null);
                    setFolderError(null);
                    setConfirming(f.id);
                  }}
                >
                  <Trash2 size={13} />
                </button>
              </div>
            );
          })}
          {newFolder.open ? (
            <form
              className="notes-folder-form"
              onSubmit={(e) => {
                e.preventDefault();
                submitNewFolder();
              }}
            >
              <input
                autoFocus
                value={newFolder.text}
                placeholder="Folder name…"
                aria-label="New folder name"
                onChange={(e) => setNewFolder({ open: true, text: e.target.value })}
                onBlur={submitNewFolder}
                onKeyDown={escapeTo(() => {
                  forms.current = { ...forms.current, newFolder: { open: false, text: "" } };
                  setNewFolder({ open: false, text: "" });
                })}
              />
            </form>
          ) : (
            <button type="button" className="notes-folder notes-folder--new" onClick={() => setNewFolder({ open: true, text: "" })}>
              <Plus size={15} aria-hidden="true" /> New Folder
            </button>
          )}
          {folderError ? (
            <p role="alert" className="notes-error">
              {folderError}
            </p>
          ) : null}
        </nav>

        <section className="notes-list-column">
          <div className="notes-search">
            <Search size={15} aria-hidden="true" />
            <input value={search} placeholder="Search notes…" aria-label="Search notes" onChange={(e) => setSearch(e.target.value)} />
            {search !== "" ? (
              <button type="button" className="icon-btn" aria-label="Clear search" onClick={() => setSearch("")}>
                <X size={14} />
              </button>
            ) : null}
          </div>
          {currentFolder?.summary ? <p className="notes-folder-summary">{currentFolder.summary}</p> : null}
          <div className="notes-list" role="list" aria-label="Notes">
            {notes.isPending ? (
              <p className="notes-empty">Loading notes…</p>
            ) : notes.isError ? (
              <LoadFailure title="Couldn't load your notes." {...retryOf(notes)} />
            ) : shown.length === 0 ? (
              <div className="notes-empty">
                {search.trim() !== "" ? <Search size={22} aria-hidden="true" /> : <StickyNote size={22} aria-hidden="true" />}
                {search.trim() !== "" ? (
                  <p>No notes match “{search}”.</p>
                ) : (
                  <p>
                    No notes yet. Select text in a document you're reading and press <Keys /> to capture your first highlight.
                  </p>
                )}
              </div>
            ) : (
              shown.map((n) => (
                <div role="listitem" key={n.id}>
                  <button
                    type="button"
                    className={`notes-item${n.id === selectedId ? " notes-item--active" : ""}`}
                    aria-current={n.id === selectedId ? "true" : undefined}
                    onClick={() => requestOpen(n.id)}
                  >
                    <span className="notes-item-title">{shownTitle(n)}</span>
                    <span className="notes-item-text">{n.source_text.slice(0, 90)}</span>
                    <span className="notes-item-meta">
                      {organising.has(n.id) ? "Organising…" : folderLabel(n, folderList)} · {noteAge(n.created_at, now)}
                    </span>
                  </button>
                </div>
              ))
            )}
          </div>
        </section>

        <section className="notes-editor-column" aria-label="Note">
          {leaving ? (
            <div role="alertdialog" aria-label="Unsaved changes" className="notes-confirm notes-leave">
              <p>This note has unsaved changes. Leave it and discard them?</p>
              <div className="notes-confirm-actions">
                <button type="button" className="btn btn-secondary notes-danger" onClick={() => open(leaving.to)}>
                  Discard changes
                </button>
                <button type="button" className="btn btn-secondary" onClick={() => setLeaving(null)}>
                  Keep editing
                </button>
              </div>
            </div>
          ) : null}
          {selectedId === null ? (
            <p className="notes-placeholder">Select a note to view or edit it.</p>
          ) : !selected || !fields ? (
            <p className="notes-placeholder">{notes.isPending ? "Loading notes…" : "Select a note to view or edit it."}</p>
          ) : (
            <NoteEditor
              note={selected}
              fields={fields}
              folders={folderList}
              signedIn={signedIn}
              organising={organising.has(selected.id)}
              showSource={showSource}
              error={noteError}
              saving={save.isPending}
              deleting={remove.isPending}
              onBack={() => requestOpen(null)}
              onTitle={(title) => setFields((f) => (f ? { ...f, title } : f))}
              onBody={(body) => setFields((f) => (f ? { ...f, body } : f))}
              onToggleSource={() => setShowSource((s) => !s)}
              onMove={(to) => move.mutate({ id: selected.id, to })}
              onReorganise={() => reorganise(selected)}
              onSave={() => save.mutate(fields)}
              onDelete={() => remove.mutate(selected.id)}
            />
          )}
        </section>
      </div>
    </div>
  );
}

interface NoteEditorProps {
  note: Note;
  fields: Fields;
  folders: NoteFolder[];
  signedIn: boolean;
  organising: boolean;
  showSource: boolean;
  error: string | null;
  saving: boolean;
  deleting: boolean;
  onBack: () => void;
  onTitle: (title: string) => void;
  onBody: (body: string) => void;
  onToggleSource: () => void;
  onMove: (folderId: string | null) => void;
  onReorganise: () => void;
  onSave: () => void;
  onDelete: () => void;
}

function NoteEditor(p: NoteEditorProps) {
  const tags = noteTags(p.note.tags_json);
  return (
    <div className="notes-editor">
      <button type="button" className="notes-back" onClick={p.onBack}>
        <ArrowLeft size={15} aria-hidden="true" /> Back to notes
      </button>
      <input
        className="notes-title"
        value={p.fields.title}
        placeholder="Untitled note"
        aria-label="Note title"
        onChange={(e) => p.onTitle(e.target.value)}
      />
      <div className="notes-editor-bar">
        <label>
          Folder:{" "}
          <select
            aria-label="Move note to folder"
            value={p.note.folder_id ?? ""}
            onChange={(e) => p.onMove(e.target.value === "" ? null : e.target.value)}
          >
            <option value="">Unfiled</option>
            {p.folders.map((f) => (
              <option key={f.id} value={f.id}>
                {f.name}
              </option>
            ))}
          </select>
        </label>
        {p.signedIn ? (
          <button type="button" className="btn btn-secondary" disabled={p.organising} onClick={p.onReorganise}>
            {p.organising ? "Organising…" : "Re-organise"}
          </button>
        ) : null}
      </div>
      {tags.length > 0 ? (
        <ul className="notes-tags" aria-label="Tags">
          {tags.map((t) => (
            <li key={t} className="notes-tag">
              #{t}
            </li>
          ))}
        </ul>
      ) : null}
      <RichTextEditor
        value={p.fields.body}
        seedKey={p.note.id}
        onChange={p.onBody}
        ariaLabel="Note body"
        placeholder="Write your note — select text to format it."
        className="notes-rte"
      />
      <button type="button" className="notes-source-toggle" aria-expanded={p.showSource} onClick={p.onToggleSource}>
        {p.showSource ? <ChevronDown size={15} aria-hidden="true" /> : <ChevronRight size={15} aria-hidden="true" />} Original highlight
      </button>
      {p.showSource ? <blockquote className="notes-source">{p.note.source_text}</blockquote> : null}
      {p.error ? (
        <p role="alert" className="notes-error">
          {p.error}
        </p>
      ) : null}
      <div className="notes-actions">
        <button type="button" className="btn btn-primary" disabled={p.saving} onClick={p.onSave}>
          {p.saving ? "Saving…" : "Save"}
        </button>
        <button type="button" className="btn btn-secondary notes-danger" disabled={p.deleting} onClick={p.onDelete}>
          Delete
        </button>
      </div>
    </div>
  );
}
