// The node kinds and the edge type both maps draw with React Flow.

import { memo, type CSSProperties } from "react";
import { BaseEdge, Handle, Position, getBezierPath, useInternalNode, type EdgeProps, type NodeProps } from "@xyflow/react";
import { BookMarked, ChevronRight, FolderOpen, StickyNote } from "lucide-react";
import logo from "../../../lib/assets/logo.svg";
import { plural } from "../../../lib/format";
import { edgePoint, type Side } from "./graphs";

type Data = Record<string, unknown>;
const str = (v: unknown) => (typeof v === "string" ? v : "");
const numOr = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function cls(base: string, selected: boolean, extra = ""): string {
  return `rf-node ${base}${selected ? " rf-node--selected" : ""}${extra ? ` ${extra}` : ""}`;
}

const Left = () => <Handle type="target" position={Position.Left} className="rf-handle" isConnectable={false} />;
const Right = () => <Handle type="source" position={Position.Right} className="rf-handle" isConnectable={false} />;

const RootNode = memo(function RootNode({ data, selected }: NodeProps) {
  return (
    <div className={cls("rf-root", selected)}>
      <img src={logo} alt="Tessarine" width={22} height={22} />
      <span>{str((data as Data).label)}</span>
      <Right />
    </div>
  );
});

const MaterialNode = memo(function MaterialNode({ data, selected }: NodeProps) {
  const d = data as Data;
  const count = typeof d.page_count === "number" ? d.page_count : null;
  return (
    <div className={cls("rf-material", selected, d.expanded ? "rf-material--expanded" : "")}>
      <Left />
      <BookMarked size={16} aria-hidden className="rf-icon" />
      <span className="rf-material__text">
        <span className="rf-label">{str(d.label)}</span>
        {count !== null && <span className="rf-sub">{plural(count, "card")}</span>}
      </span>
      <ChevronRight size={14} aria-hidden className="rf-chevron" />
      <Right />
    </div>
  );
});

const ConceptNode = memo(function ConceptNode({ data, selected }: NodeProps) {
  const d = data as Data;
  const w = clamp(numOr(d.weight, 0), 0, 1);
  const degree = typeof d.degree === "number" ? d.degree : null;
  const style = {
    fontSize: `${0.78 + 0.32 * w}rem`,
    "--rf-concept-fill": String(0.1 + 0.16 * w),
    "--rf-concept-dot": `${7 + 6 * w}px`,
  } as CSSProperties;
  const label = str(d.label);
  return (
    <div className={cls("rf-concept", selected, w > 0.55 ? "rf-concept--hub" : "")} style={style} title={degree === null ? label : `${label} · ${plural(degree, "connection")}`}>
      <Left />
      <span className="rf-concept__dot" />
      <span className="rf-label">{label}</span>
      <Right />
    </div>
  );
});

const FlashcardNode = memo(function FlashcardNode({ data, selected }: NodeProps) {
  const d = data as Data;
  const ease = numOr(d.ease, 2.5);
  const hue = clamp(((ease - 1.3) / 1.5) * 120, 0, 120);
  const r = clamp(numOr(d.successRate, 0), 0, 1);
  const count = numOr(d.recallCount, 0);
  const p = Math.round(r * 100);
  const title = `Ease ${ease.toFixed(2)} · ${p}% recall${count !== 0 ? ` · ${count} reviews` : ""}`;
  return (
    <div className={cls("rf-flashcard", selected)} style={{ borderLeftColor: `hsl(${hue}, 60%, 45%)` }} title={title}>
      <Left />
      <span className="rf-flashcard__bar" style={{ background: `hsl(${hue}, 60%, 45%)`, opacity: 0.18 + 0.45 * r, width: `${p}%` }} />
      <span className="rf-label">{str(d.label)}</span>
      <span className="rf-flashcard__pct" style={{ color: `hsl(${hue}, 55%, 40%)` }}>
        {`${p}%`}
        {count > 0 && <span className="rf-flashcard__count">{` ${count}×`}</span>}
      </span>
    </div>
  );
});

const MoreCardsNode = memo(function MoreCardsNode({ data, selected }: NodeProps) {
  return (
    <div className={cls("rf-more", selected)} title="Click to reveal the rest">
      <Left />
      <span aria-hidden>···</span> <span>{`+${numOr((data as Data).count, 0)} more`}</span>
    </div>
  );
});

const FolderNode = memo(function FolderNode({ data, selected }: NodeProps) {
  const d = data as Data;
  return (
    <div className={cls("rf-folder", selected)}>
      <Left />
      <FolderOpen size={16} aria-hidden className="rf-icon" />
      <span className="rf-material__text">
        <span className="rf-label">{str(d.label)}</span>
        <span className="rf-sub">{plural(numOr(d.noteCount, 0), "note")}</span>
      </span>
      <Right />
    </div>
  );
});

const NoteNode = memo(function NoteNode({ data, selected }: NodeProps) {
  const label = str((data as Data).label);
  return (
    <div className={cls("rf-note", selected)} title={label}>
      <Left />
      <StickyNote size={14} aria-hidden className="rf-icon" />
      <span className="rf-label">{label}</span>
      <Right />
    </div>
  );
});

export const nodeTypes = {
  root: RootNode,
  material: MaterialNode,
  concept: ConceptNode,
  flashcard: FlashcardNode,
  moreCards: MoreCardsNode,
  folder: FolderNode,
  note: NoteNode,
};

const SIDES: Record<Side, Position> = { left: Position.Left, right: Position.Right, top: Position.Top, bottom: Position.Bottom };

/** An edge between the points where the line between two nodes' centres leaves each node. */
export const FloatingEdge = memo(function FloatingEdge({ id, source, target, data, style }: EdgeProps) {
  const a = useInternalNode(source);
  const b = useInternalNode(target);
  if (!a || !b) return null;
  const box = (n: typeof a) => ({ x: n!.internals.positionAbsolute.x, y: n!.internals.positionAbsolute.y, width: n!.measured.width, height: n!.measured.height });
  const s = edgePoint(box(a), box(b));
  const t = edgePoint(box(b), box(a));
  const [path] = getBezierPath({ sourceX: s.x, sourceY: s.y, sourcePosition: SIDES[s.side], targetX: t.x, targetY: t.y, targetPosition: SIDES[t.side], curvature: 0.25 });
  const d = (data ?? {}) as Data;
  const exit = d.phase === "exit";
  const className = `mm-edge ${exit ? "mm-edge--erase" : "mm-edge--draw"}${d.active && !exit ? " mm-edge--flow" : ""}`;
  return <BaseEdge id={id} path={path} style={style} className={className} pathLength={1} />;
});

export const edgeTypes = { draw: FloatingEdge };
