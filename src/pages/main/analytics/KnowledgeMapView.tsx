// The knowledge map: the learner's folders, notes, their concepts and materials and the links
// between concepts, placed by a force-directed layout that runs in a worker.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Background, Controls, ReactFlow, ReactFlowProvider, applyNodeChanges, type Edge, type Node, type NodeChange } from "@xyflow/react";
import { FolderOpen, X } from "lucide-react";
import { commands, type ConceptLink, type Material, type Note, type NoteFolder } from "../../../lib/bindings";
import { useReducedMotion } from "../../../lib/motion";
import { commandShiftKey } from "../../../lib/shortcuts";
import { Markdown } from "../../../lib/markdown/Markdown";
import { LoadFailure, MaterialPicker, data as unwrap, materialOptions } from "../shared";
import { edgeTypes, nodeTypes } from "./flow";
import { buildKnowledgeGraph, graphKey, textList, type Graph, type XY } from "./graphs";
import { layoutGraph } from "./layoutClient";
import { ALL_MATERIALS } from "./retention";

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

/** The title a note is shown with: its trimmed title, else the start of its highlight. */
export function noteTitle(note: Pick<Note, "title" | "source_text">): string {
  const t = note.title?.trim();
  if (t) return t;
  const s = (note.source_text ?? "").slice(0, 60);
  return s.trim() !== "" ? s : "Untitled note";
}

/** The text the note panel shows: the note's body, else its highlight, trimmed. */
export function noteBody(note: Pick<Note, "body_md" | "source_text">): string {
  return (note.body_md ?? "").trim() || (note.source_text ?? "").trim();
}

export function KnowledgeMapView() {
  const notesQ = useQuery({ queryKey: ["notes", "all"], queryFn: () => unwrap(commands.dbGetNotes(null, 1000)).then(list<Note>), staleTime: 30_000 });
  const foldersQ = useQuery({ queryKey: ["note-folders"], queryFn: () => unwrap(commands.dbGetNoteFolders()).then(list<NoteFolder>), staleTime: 30_000 });
  const linksQ = useQuery({ queryKey: ["concept-links"], queryFn: () => unwrap(commands.dbGetConceptLinks(1000)).then(list<ConceptLink>), staleTime: 30_000 });
  const materialsQ = useQuery({ queryKey: ["materials"], queryFn: () => unwrap(commands.dbGetMaterials(500)).then(list<Material>), staleTime: 60_000 });
  const queries = [notesQ, foldersQ, linksQ, materialsQ];
  const [material, setMaterial] = useState(ALL_MATERIALS);

  const notes = notesQ.data;
  const materials = materialsQ.data;
  const materialsById = useMemo(() => new Map((materials ?? []).map((m) => [m.id, m])), [materials]);
  const options = useMemo(() => {
    const counts = new Map<string, number>();
    for (const n of notes ?? []) if (n.material_id) counts.set(n.material_id, (counts.get(n.material_id) ?? 0) + 1);
    return materialOptions(counts, materialsById);
  }, [notes, materialsById]);
  const graph = useMemo(
    () => buildKnowledgeGraph(notes ?? [], foldersQ.data ?? [], linksQ.data ?? [], materialsById, material === ALL_MATERIALS ? null : material),
    [notes, foldersQ.data, linksQ.data, materialsById, material],
  );

  const failed = queries.find((q) => q.isError);
  if (failed) {
    return (
      <LoadFailure
        title="Couldn't load your notes, folders and their links."
        error={failed.error}
        onRetry={() => {
          for (const q of queries) if (q.isError) void q.refetch();
        }}
      />
    );
  }
  if (queries.some((q) => q.isPending)) return <p className="an-loading">Building your knowledge map…</p>;
  if ((notes ?? []).length === 0) {
    return (
      <p className="an-empty">
        Your knowledge map fills in as you capture notes. Highlight text in a document and press <kbd>{commandShiftKey("H")}</kbd> to add your first note.
      </p>
    );
  }
  const chosen = options.find((o) => o.id === material);
  return (
    <div className="km">
      {options.length > 0 && (
        <div className="km-controls">
          <MaterialPicker materials={options} value={material} onChange={setMaterial} className="mpick--inline" />
        </div>
      )}
      {graph.nodes.length === 0 ? (
        <p className="an-empty">
          {`No concepts to map for ${chosen ? `“${chosen.label}”` : "this material"} yet.`}{" "}
          <button type="button" className="link-btn" onClick={() => setMaterial(ALL_MATERIALS)}>
            Show all materials
          </button>
        </p>
      ) : (
        <ReactFlowProvider>
          <KnowledgeGraph graph={graph} notes={notes ?? []} folders={foldersQ.data ?? []} material={material} />
        </ReactFlowProvider>
      )}
    </div>
  );
}

type Layout = { key: string; positions: Map<string, XY> } | { key: string; error: true };

/**
 * The positions of a graph, laid out off the page's thread. A graph of the same shape as the one
 * already laid out (a refetch that brought the same data) is not laid out again.
 */
export function useGraphLayout(graph: Graph, spacing: number): { positions: Map<string, XY> | null; failed: boolean; retry: () => void } {
  const key = useMemo(() => graphKey(graph), [graph]);
  const latest = useRef(graph);
  latest.current = graph;
  const [layout, setLayout] = useState<Layout | null>(null);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let live = true;
    const g = latest.current;
    layoutGraph(
      g.nodes.map((n) => n.id),
      g.edges.map((e) => ({ source: e.source, target: e.target, weight: e.pull ?? 1 })),
      { spacing },
    ).then(
      (positions) => {
        if (live && positions) setLayout({ key, positions });
      },
      () => {
        if (live) setLayout({ key, error: true });
      },
    );
    return () => {
      live = false;
    };
  }, [key, spacing, attempt]);
  const current = layout && layout.key === key ? layout : null;
  return {
    positions: current && "positions" in current ? current.positions : null,
    failed: current !== null && "error" in current,
    retry: () => setAttempt((a) => a + 1),
  };
}

function KnowledgeGraph({ graph, notes, folders, material }: { graph: Graph; notes: Note[]; folders: NoteFolder[]; material: string }) {
  const reduced = useReducedMotion();
  const { positions, failed, retry } = useGraphLayout(graph, 165);
  const [selected, setSelected] = useState<string | null>(null);
  useEffect(() => setSelected(null), [material]);

  const [nodes, setNodes] = useState<Node[]>([]);
  useEffect(() => {
    if (!positions) return;
    setNodes(graph.nodes.map((n) => ({ id: n.id, type: n.type, position: positions.get(n.id) ?? { x: 0, y: 0 }, data: n.data, draggable: true, connectable: false })));
    // Positions the learner dragged last until the graph is laid out anew.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [positions]);
  // New data of the same shape (a renamed note, say) keeps the layout and the dragged positions.
  useEffect(() => {
    const byId = new Map(graph.nodes.map((n) => [n.id, n.data]));
    setNodes((ns) => ns.map((n) => ({ ...n, data: byId.get(n.id) ?? n.data })));
  }, [graph]);
  const onNodesChange = useCallback((changes: NodeChange[]) => {
    setNodes((ns) => applyNodeChanges(changes.filter((c) => c.type === "position" || c.type === "dimensions"), ns));
  }, []);

  const near = useMemo(() => {
    if (selected === null) return null;
    const set = new Set([selected]);
    for (const e of graph.edges) {
      if (e.source === selected) set.add(e.target);
      if (e.target === selected) set.add(e.source);
    }
    return set;
  }, [graph, selected]);
  const shownNodes = useMemo(
    () => nodes.map((n) => ({ ...n, selected: n.id === selected, style: near && !near.has(n.id) ? { opacity: 0.12 } : undefined })),
    [nodes, near, selected],
  );
  const edges = useMemo<Edge[]>(
    () =>
      graph.edges.map((e) => {
        const active = selected !== null && (e.source === selected || e.target === selected);
        return {
          id: e.id,
          source: e.source,
          target: e.target,
          type: "draw",
          focusable: false,
          data: { active },
          style: active ? { stroke: "var(--accent)", strokeWidth: 2 } : selected !== null ? { opacity: 0.06 } : undefined,
          className: e.source.startsWith("concept:") && e.target.startsWith("concept:") ? "km-edge--link" : undefined,
        };
      }),
    [graph, selected],
  );

  if (failed) return <LoadFailure title="Couldn't lay out the map." onRetry={retry} />;
  if (!positions) return <p className="an-loading">Building your knowledge map…</p>;

  const note = selected?.startsWith("note:") ? notes.find((n) => `note:${n.id}` === selected) : undefined;
  return (
    <>
      <div className={`km-canvas${reduced ? " mm--still" : ""}`}>
        <ReactFlow
          nodes={shownNodes}
          edges={edges}
          nodeTypes={nodeTypes}
          edgeTypes={edgeTypes}
          onNodesChange={onNodesChange}
          onNodeClick={(_, n) => setSelected((s) => (s === n.id ? null : n.id))}
          onPaneClick={() => setSelected(null)}
          nodesConnectable={false}
          elementsSelectable={false}
          panOnScroll
          minZoom={0.15}
          maxZoom={2}
          fitView
          fitViewOptions={{ padding: 0.2, duration: reduced ? 0 : 400 }}
          proOptions={{ hideAttribution: true }}
        >
          <Background gap={20} color="var(--border-subtle)" />
          <Controls showInteractive={false} />
        </ReactFlow>
        {note && <NotePanel note={note} folders={folders} onClose={() => setSelected(null)} />}
      </div>
      <p className="an-hint">Click a node to trace its links · Drag to rearrange · Scroll to zoom</p>
      <ul className="an-legend">
        <li><span className="an-swatch an-swatch--folder" />Folder</li>
        <li><span className="an-swatch an-swatch--note" />Note</li>
        <li><span className="an-swatch an-swatch--concept" />Concept</li>
        <li><span className="an-swatch an-swatch--material" />Material</li>
        <li><span className="an-swatch an-swatch--link" />Concept link</li>
      </ul>
    </>
  );
}

function NotePanel({ note, folders, onClose }: { note: Note; folders: NoteFolder[]; onClose: () => void }) {
  const folder = note.folder_id ? folders.find((f) => f.id === note.folder_id) : undefined;
  const tags = textList(note.tags_json);
  const body = noteBody(note);
  return (
    <div className="an-panel" role="dialog" aria-label="Note details">
      <button type="button" className="icon-btn an-panel__close" aria-label="Close" onClick={onClose}>
        <X size={16} aria-hidden />
      </button>
      <div className="an-panel__kind">Note</div>
      <h3 className="an-panel__title">{noteTitle(note)}</h3>
      <div className="an-panel__folder">
        <FolderOpen size={14} aria-hidden /> {folder?.name ?? "Unfiled"}
      </div>
      {tags.length > 0 && (
        <ul className="an-panel__tags">
          {tags.map((t) => (
            <li key={t} className="chip">{`#${t}`}</li>
          ))}
        </ul>
      )}
      {body !== "" && <Markdown text={body} dialect="notes" className="md--tight an-panel__body" />}
    </div>
  );
}
