// The mind map: materials branch from the root, unfold into their concept group and flashcards
// with a staged animation, and fold away again.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  Background,
  Controls,
  ReactFlow,
  ReactFlowProvider,
  applyNodeChanges,
  useReactFlow,
  type Edge,
  type Node,
  type NodeChange,
} from "@xyflow/react";
import { X } from "lucide-react";
import { Markdown } from "../../../lib/markdown/Markdown";
import { useReducedMotion } from "../../../lib/motion";
import { edgeTypes, nodeTypes } from "./flow";
import type { Graph, GraphNode } from "./graphs";

type Phase = "in" | "exit";

export const REVEAL = {
  root: 80,
  material: 200,
  materialStep: 90,
  card: 150,
  cardStep: 55,
  exit: 360,
  settle: 140,
};

type Group = { concept: string; conceptEdge: string; cards: string[]; overflow: string[]; more: string | null };

/** Per material: the ids of its nodes and edges, in the order they appear. */
function groupsOf(graph: Graph): Map<string, Group> {
  const groups = new Map<string, Group>();
  for (const n of graph.nodes) {
    const id = typeof n.data.materialId === "string" ? n.data.materialId : null;
    if (id === null) continue;
    let g = groups.get(id);
    if (!g) {
      g = { concept: `c:${id}`, conceptEdge: `e:m:${id}->c:${id}`, cards: [], overflow: [], more: null };
      groups.set(id, g);
    }
    if (n.type === "flashcard") (n.data.overflow ? g.overflow : g.cards).push(n.id);
    if (n.type === "moreCards") g.more = n.id;
  }
  return groups;
}

const cardEdge = (materialId: string, nodeId: string) => `e:c:${materialId}->${nodeId}`;

/** The staged reveal of the mind map: which nodes and edges are on screen, and in which phase. */
export function useMindMapReveal(graph: Graph, active: boolean, reduced: boolean, settle: () => void) {
  const [phases, setPhases] = useState<ReadonlyMap<string, Phase>>(new Map());
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(new Set());
  const timers = useRef<number[]>([]);
  // The pending steps of each material's unfold, fold and reveal, so that the next click on that
  // material cancels them: a fold during the staged unfold leaves no card to appear afterwards.
  const materialTimers = useRef(new Map<string, number[]>());
  // Whether each material is unfolded (or unfolding) as far as the learner's clicks go.
  const unfolded = useRef(new Set<string>());
  const groups = useMemo(() => groupsOf(graph), [graph]);
  const settleRef = useRef(settle);
  settleRef.current = settle;

  const clear = () => {
    for (const t of timers.current) window.clearTimeout(t);
    timers.current = [];
    for (const list of materialTimers.current.values()) for (const t of list) window.clearTimeout(t);
    materialTimers.current.clear();
  };
  const at = useCallback(
    (delay: number, step: () => void) => {
      if (delay === 0 || reduced) step();
      else timers.current.push(window.setTimeout(step, delay));
    },
    [reduced],
  );
  /** A step of one material's staging. */
  const atFor = (materialId: string, delay: number, step: () => void) => {
    if (delay === 0 || reduced) {
      step();
      return;
    }
    const list = materialTimers.current.get(materialId) ?? [];
    materialTimers.current.set(materialId, list);
    const t = window.setTimeout(() => {
      list.splice(list.indexOf(t), 1);
      step();
    }, delay);
    list.push(t);
  };
  const cancel = (materialId: string) => {
    for (const t of materialTimers.current.get(materialId) ?? []) window.clearTimeout(t);
    materialTimers.current.delete(materialId);
  };
  const show = (ids: string[], phase: Phase) =>
    setPhases((prev) => {
      const next = new Map(prev);
      for (const id of ids) next.set(id, phase);
      return next;
    });
  /** Switches to `phase` only what is on screen. */
  const shift = (ids: string[], phase: Phase) =>
    setPhases((prev) => {
      const next = new Map(prev);
      for (const id of ids) if (next.has(id)) next.set(id, phase);
      return next;
    });
  const drop = (ids: string[]) =>
    setPhases((prev) => {
      const next = new Map(prev);
      for (const id of ids) next.delete(id);
      return next;
    });

  useEffect(() => {
    clear();
    unfolded.current = new Set();
    setPhases(new Map());
    setExpanded(new Set());
    setRevealed(new Set());
    if (!active) return clear;
    at(REVEAL.root, () => show(["root"], "in"));
    const materials = graph.nodes.filter((n) => n.type === "material");
    materials.forEach((m, i) => {
      at(REVEAL.material + REVEAL.materialStep * i, () => show([m.id, `e:root->${m.id}`], "in"));
    });
    at(REVEAL.settle, () => settleRef.current());
    at(REVEAL.material + REVEAL.materialStep * materials.length + REVEAL.settle, () => settleRef.current());
    return clear;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [graph, active, at]);

  const toggle = (materialId: string) => {
    const g = groups.get(materialId);
    if (!g) return;
    cancel(materialId);
    const outer = [...g.cards, ...g.overflow, ...(g.more ? [g.more] : [])];
    const leaving = outer.flatMap((id) => [id, cardEdge(materialId, id)]);
    if (!unfolded.current.has(materialId)) {
      unfolded.current.add(materialId);
      // Unfolded again while it was folding: what was leaving goes at once, and the unfold starts over.
      setPhases((prev) => {
        const next = new Map(prev);
        for (const id of leaving) if (next.get(id) === "exit") next.delete(id);
        return next;
      });
      setRevealed((prev) => {
        const next = new Set(prev);
        next.delete(materialId);
        return next;
      });
      setExpanded((prev) => new Set(prev).add(materialId));
      show([g.concept, g.conceptEdge], "in");
      g.cards.forEach((id, i) => atFor(materialId, REVEAL.card + REVEAL.cardStep * i, () => show([id, cardEdge(materialId, id)], "in")));
      const k = g.cards.length;
      if (g.more) {
        const more = g.more;
        atFor(materialId, REVEAL.card + REVEAL.cardStep * k, () => show([more, cardEdge(materialId, more)], "in"));
      }
      atFor(materialId, REVEAL.card + REVEAL.cardStep * (k + 1) + REVEAL.settle, () => settleRef.current());
      return;
    }
    unfolded.current.delete(materialId);
    // Everything of the material beside its own node leaves, also what the unfold or a reveal
    // had not put on screen yet (its steps were cancelled above).
    shift(leaving, "exit");
    atFor(materialId, 80, () => shift([g.concept, g.conceptEdge], "exit"));
    atFor(materialId, REVEAL.exit + 120, () => {
      drop([...leaving, g.concept, g.conceptEdge]);
      setExpanded((prev) => {
        const next = new Set(prev);
        next.delete(materialId);
        return next;
      });
      setRevealed((prev) => {
        const next = new Set(prev);
        next.delete(materialId);
        return next;
      });
    });
    atFor(materialId, 560, () => settleRef.current());
  };

  const reveal = (materialId: string) => {
    const g = groups.get(materialId);
    if (!g || !g.more || revealed.has(materialId) || !unfolded.current.has(materialId)) return;
    setRevealed((prev) => new Set(prev).add(materialId));
    const more = [g.more, cardEdge(materialId, g.more)];
    show(more, "exit");
    atFor(materialId, REVEAL.exit + 80, () => drop(more));
    g.overflow.forEach((id, j) => atFor(materialId, REVEAL.card + REVEAL.cardStep * j, () => show([id, cardEdge(materialId, id)], "in")));
    atFor(materialId, REVEAL.card + REVEAL.cardStep * g.overflow.length + REVEAL.settle, () => settleRef.current());
  };

  return { phases, expanded, toggle, reveal };
}

export interface MindMapViewProps {
  graph: Graph;
  empty: boolean;
}

export function MindMapView(props: MindMapViewProps) {
  return (
    <ReactFlowProvider>
      <MindMap {...props} />
    </ReactFlowProvider>
  );
}

function MindMap({ graph, empty }: MindMapViewProps) {
  const reduced = useReducedMotion();
  const flow = useReactFlow();
  const [card, setCard] = useState<GraphNode | null>(null);
  // A fit asked for is made once the nodes shown so far have reached React Flow (below): a step
  // that shows nodes and settles at once (reduced motion) would otherwise fit the old ones.
  const fitPending = useRef(false);
  const [fitAsked, setFitAsked] = useState(0);
  const settle = useCallback(() => {
    fitPending.current = true;
    setFitAsked((n) => n + 1);
  }, []);
  const { phases, expanded, toggle, reveal } = useMindMapReveal(graph, !empty, reduced, settle);
  const byId = useMemo(() => new Map(graph.nodes.map((n) => [n.id, n])), [graph]);

  const shownNodes = useMemo<Node[]>(
    () =>
      graph.nodes
        .filter((n) => phases.has(n.id))
        .map((n) => ({
          id: n.id,
          type: n.type,
          position: n.position,
          data: n.type === "material" ? { ...n.data, expanded: expanded.has(String(n.data.materialId)) } : n.data,
          className: phases.get(n.id) === "exit" ? "mm-node mm-node--exit" : "mm-node",
          selected: card?.id === n.id,
          draggable: !reduced,
          connectable: false,
        })),
    [graph, phases, expanded, card, reduced],
  );
  const [nodes, setNodes] = useState<Node[]>([]);
  const [nodesFrom, setNodesFrom] = useState<Node[] | null>(null);
  useEffect(() => {
    setNodes((prev) => {
      const old = new Map(prev.map((n) => [n.id, n]));
      return shownNodes.map((n) => {
        const o = old.get(n.id);
        return o ? { ...n, position: o.position, measured: o.measured } : n;
      });
    });
    setNodesFrom(shownNodes);
  }, [shownNodes]);
  // React Flow takes the nodes in its own effects, which run before this one; it fits once the
  // new ones are measured.
  useEffect(() => {
    if (!fitPending.current || nodesFrom !== shownNodes) return;
    fitPending.current = false;
    void flow.fitView({ padding: 0.2, duration: reduced ? 0 : 450 });
  }, [fitAsked, nodesFrom, shownNodes, flow, reduced]);
  const onNodesChange = useCallback((changes: NodeChange[]) => {
    setNodes((ns) => applyNodeChanges(changes.filter((c) => c.type === "position" || c.type === "dimensions"), ns));
  }, []);
  const edges = useMemo<Edge[]>(
    () =>
      graph.edges
        .filter((e) => phases.has(e.id) && phases.has(e.source) && phases.has(e.target))
        .map((e) => ({ id: e.id, source: e.source, target: e.target, type: "draw", style: e.style, data: { phase: phases.get(e.id) }, focusable: false })),
    [graph, phases],
  );

  if (empty) return <p className="an-empty">No flashcards yet. Generate some from the Assessment tab to see your knowledge map.</p>;

  const onNodeClick = (_: unknown, node: Node) => {
    const n = byId.get(node.id);
    if (!n || phases.get(n.id) === "exit") return;
    const materialId = String(n.data.materialId ?? "");
    if (n.type === "material" || n.type === "concept") toggle(materialId);
    else if (n.type === "flashcard") setCard((c) => (c?.id === n.id ? null : n));
    else if (n.type === "moreCards") reveal(materialId);
  };

  return (
    <div className={`mm${reduced ? " mm--still" : ""}`}>
      <p className="an-hint">
        Your materials branch from Tessarine. Tap a material to draw out its concepts and flashcards · Tap again to collapse · Click a flashcard for details.
      </p>
      <div className="mm-canvas">
        <ReactFlow
          nodes={nodes}
          edges={edges}
          nodeTypes={nodeTypes}
          edgeTypes={edgeTypes}
          onNodesChange={onNodesChange}
          onNodeClick={onNodeClick}
          onPaneClick={() => setCard(null)}
          nodesConnectable={false}
          elementsSelectable={false}
          panOnScroll
          minZoom={0.15}
          maxZoom={2}
          proOptions={{ hideAttribution: true }}
        >
          <Background gap={20} color="var(--border-subtle)" />
          <Controls showInteractive={false} />
        </ReactFlow>
        {card && <CardPanel node={card} onClose={() => setCard(null)} />}
      </div>
      <ul className="an-legend">
        <li><span className="an-swatch an-swatch--root" />Tessarine</li>
        <li><span className="an-swatch an-swatch--material" />Material</li>
        <li><span className="an-swatch an-swatch--concept" />Concept group</li>
        <li><span className="an-swatch an-swatch--flashcard" />Flashcard</li>
      </ul>
    </div>
  );
}

function CardPanel({ node, onClose }: { node: GraphNode; onClose: () => void }) {
  const d = node.data;
  const rate = typeof d.successRate === "number" ? d.successRate : 0;
  const ease = typeof d.ease === "number" ? d.ease : 2.5;
  const count = typeof d.recallCount === "number" ? d.recallCount : 0;
  const hue = Math.min(120, Math.max(0, ((ease - 1.3) / 1.5) * 120));
  return (
    <div className="an-panel" role="dialog" aria-label="Node details">
      <button type="button" className="icon-btn an-panel__close" aria-label="Close" onClick={onClose}>
        <X size={16} aria-hidden />
      </button>
      <div className="an-panel__kind">Flashcard</div>
      <Markdown text={String(d.fullPrompt ?? "")} className="md--tight" />
      {String(d.fullAnswer ?? "") !== "" && (
        <>
          <div className="an-panel__label">Answer</div>
          <Markdown text={String(d.fullAnswer)} className="md--answer" />
        </>
      )}
      <dl className="an-panel__figures">
        <div><dt>Recall Rate</dt><dd style={{ color: `hsl(${hue}, 55%, 40%)` }}>{`${Math.round(rate * 100)}%`}</dd></div>
        <div><dt>Ease</dt><dd>{ease.toFixed(2)}</dd></div>
        {count > 0 && <div><dt>Reviews</dt><dd>{count}</dd></div>}
      </dl>
    </div>
  );
}
