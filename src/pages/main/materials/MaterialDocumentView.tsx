// One material inside the Materials tab: the structured document the document agent wrote from
// its captured passages, and the passages themselves, which the learner corrects or removes.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowLeft, ExternalLink, FileText, Layers, RefreshCw, Sparkles } from "lucide-react";
import { commands, type Material, type MaterialDocumentRow, type ParagraphSnapshot } from "../../../lib/bindings";
import { Markdown } from "../../../lib/markdown/Markdown";
import { data, loadedCount, LoadFailure, retryOf, Shimmer, useAccount } from "../shared";
import {
  docTypeLabel, documentSignature, isOutOfDate, outlineRationale, relativeAge, segmentPositionLabel, segmentsToSend, shownTitle,
} from "./documentView";
import { agentFailure, errorKind } from "../../../lib/errors";
import { settle } from "../../../lib/reply";
import { useActions } from "../shared/useActions";
import { SegmentRow } from "./SegmentRow";
import { segmentDrafts } from "./segmentDrafts";

export const PARAGRAPHS_LIMIT = 2000;
const OPEN_SOURCE = "open-source";
export const paragraphsKey = (id: string) => ["material-paragraphs", id] as const;
export const documentKey = (id: string) => ["material-document", id] as const;

export interface MaterialDocumentViewProps {
  material: Material;
  onBack: () => void;
  /** Told whether any segment holds typed text that is not stored. */
  onUnsavedChange?: (unsaved: boolean) => void;
}

type Panel = "structured" | "segments";
const list = (v: unknown): ParagraphSnapshot[] => (Array.isArray(v) ? (v as ParagraphSnapshot[]) : []);

export function MaterialDocumentView({ material, onBack, onUnsavedChange }: MaterialDocumentViewProps) {
  const queryClient = useQueryClient();
  const { status: account } = useAccount();
  const id = material.id;
  const actions = useActions();

  const segmentsQuery = useQuery({
    queryKey: [...paragraphsKey(id), { limit: PARAGRAPHS_LIMIT }],
    queryFn: async () => list(await data(commands.dbGetMaterialParagraphs(id, PARAGRAPHS_LIMIT))),
    staleTime: 15_000,
  });
  const documentQuery = useQuery({
    queryKey: documentKey(id),
    queryFn: async () => (await data(commands.dbGetMaterialDocument(id))) ?? null,
    staleTime: 15_000,
  });
  const segments = segmentsQuery.data ?? [];
  const doc: MaterialDocumentRow | null = documentQuery.data ?? null;

  // A material whose segments hold kept corrections opens on them, so nothing typed is out of sight.
  const [panel, setPanel] = useState<Panel>(() => (segmentDrafts.has(id) ? "segments" : "structured"));
  // The segments are rendered once first shown, then kept while hidden.
  const [segmentsShown, setSegmentsShown] = useState(false);
  if (panel === "segments" && !segmentsShown) setSegmentsShown(true);
  const [builtSignature, setBuiltSignature] = useState<string | null>(null);
  const build = useMutation({
    mutationFn: async ({ force, sig }: { force: boolean; sig: string }) => {
      await data(commands.aiStructureDocument({ material_id: id, material_title: shownTitle(material, doc), segments: segmentsToSend(segments), force }));
      return sig;
    },
    onSuccess: (sig) => {
      setBuiltSignature(sig);
      void queryClient.invalidateQueries({ queryKey: documentKey(id) });
      void queryClient.invalidateQueries({ queryKey: ["usage"] });
    },
  });

  // Another material: back to the structured panel (its segments when they hold kept
  // corrections), nothing remembered of the last one's build.
  const resetBuild = build.reset;
  const dismissFailure = actions.dismiss;
  const shownId = useRef(id);
  useEffect(() => {
    if (shownId.current === id) return;
    shownId.current = id;
    setPanel(segmentDrafts.has(id) ? "segments" : "structured");
    setSegmentsShown(false);
    setBuiltSignature(null);
    resetBuild();
    dismissFailure();
  }, [id, resetBuild, dismissFailure]);

  // Rows holding unsaved text, told upwards as one flag.
  const unsavedRows = useRef(new Set<string>());
  const report = useRef(onUnsavedChange);
  report.current = onUnsavedChange;
  const markUnsaved = useCallback((row: string, unsaved: boolean) => {
    const set = unsavedRows.current;
    const before = set.size > 0;
    if (unsaved) set.add(row);
    else set.delete(row);
    if (before !== set.size > 0) report.current?.(set.size > 0);
  }, []);
  const anyUnsaved = () => unsavedRows.current.size > 0;
  useEffect(() => {
    const beforeUnload = (e: BeforeUnloadEvent) => {
      if (anyUnsaved()) e.preventDefault();
    };
    window.addEventListener("beforeunload", beforeUnload);
    return () => window.removeEventListener("beforeunload", beforeUnload);
  }, []);

  const saveSegment = useCallback(
    async (segmentId: string, text: string) => {
      // A refused correction rejects with the command's reason, which the row shows.
      const stored = await settle(commands.dbUpdateParagraph(segmentId, text));
      queryClient.setQueryData<ParagraphSnapshot[]>([...paragraphsKey(id), { limit: PARAGRAPHS_LIMIT }], (rows) =>
        rows?.map((r) => (r.id === segmentId && stored && typeof stored.text === "string" ? { ...r, ...stored } : r)),
      );
      void queryClient.invalidateQueries({ queryKey: paragraphsKey(id) });
      return true;
    },
    [id, queryClient],
  );
  const removeSegment = useCallback(
    async (segmentId: string) => {
      // A refused removal rejects: the row says so and keeps the segment.
      await data(commands.dbDeleteParagraph(segmentId));
      await queryClient.invalidateQueries({ queryKey: paragraphsKey(id) });
    },
    [id, queryClient],
  );

  const title = shownTitle(material, doc);
  const typeLabel = docTypeLabel(doc?.doc_type);
  const rationale = outlineRationale(doc?.outline_json);
  const signature = useMemo(() => documentSignature(segments), [segments]);
  const outOfDate = isOutOfDate(doc, segments, builtSignature);
  const signedIn = account.signed_in;
  const count = segments.length;
  const hasDoc = doc !== null && (doc.markdown ?? "").trim() !== "";
  const running = build.isPending;
  const runBuild = (force: boolean) => build.mutate({ force, sig: signature });

  const structured = () => {
    if (documentQuery.isPending) return <div className="doc-shimmer">{[0, 1, 2, 3].map((i) => <Shimmer key={i} width={i === 3 ? "60%" : "100%"} />)}</div>;
    if (documentQuery.isError)
      return <LoadFailure title="Couldn't load this document." {...retryOf(documentQuery)} />;
    if (!hasDoc)
      return (
        <div className="doc-empty">
          <FileText size={26} aria-hidden="true" />
          <h3>No structured document yet</h3>
          {segmentsQuery.isError ? null : count === 0 ? (
            segmentsQuery.isPending ? null : <p>Nothing has been captured for this material yet. Read it on screen, or scan a hard copy, and its passages will collect here.</p>
          ) : signedIn ? (
            <>
              <p>
                Turn the {count} captured passage{count === 1 ? "" : "s"} into a properly organised document. Tessarine chooses the format that fits this material — and keeps it as your captures grow.
              </p>
              <button type="button" className="btn btn-primary" disabled={running} onClick={() => runBuild(false)}>
                <Sparkles size={16} aria-hidden="true" /> {running ? "Writing document…" : "Generate document"}
              </button>
            </>
          ) : null}
          {build.isError && (
            <p className="doc-alert" role="alert">
              {errorKind(build.error) === "Network"
                ? "Couldn't build the document. Please try again."
                : agentFailure(build.error, { agent: "document agent", what: "build the document", instead: null })}
            </p>
          )}
        </div>
      );
    return (
      <>
        {build.isError && (
          <p className="doc-alert" role="alert">
            {agentFailure(build.error, { agent: "document agent", what: "build the document", instead: "Showing your last saved document." })}
          </p>
        )}
        {signedIn && (
          <div className={`doc-bar${outOfDate ? " is-stale" : ""}`}>
            {outOfDate ? (
              <>
                <span>Your captures have changed since this document was built.</span>
                <button type="button" className="btn btn-primary btn-sm" disabled={running} onClick={() => runBuild(false)}>
                  <RefreshCw size={14} aria-hidden="true" className={running ? "spin" : undefined} /> {running ? "Updating…" : "Update document"}
                </button>
              </>
            ) : (
              <>
                <span>Up to date with your captures.</span>
                <button type="button" className="btn btn-secondary btn-sm" title="Rewrite this document from scratch" disabled={running} onClick={() => runBuild(true)}>
                  <RefreshCw size={14} aria-hidden="true" className={running ? "spin" : undefined} /> {running ? "Rebuilding…" : "Rebuild"}
                </button>
              </>
            )}
          </div>
        )}
        <article className="doc-paper">
          <Markdown text={doc.markdown} className="md--doc" />
        </article>
        {rationale && (
          <p className="doc-rationale">
            Format: <strong>{typeLabel || "chosen by Tessarine"}</strong> — {rationale}
          </p>
        )}
      </>
    );
  };

  const segmentList = () => {
    if (segmentsQuery.isPending) return <div className="doc-shimmer">{[0, 1, 2].map((i) => <Shimmer key={i} />)}</div>;
    if (segmentsQuery.isError)
      return <LoadFailure title="Couldn't load the captured segments." {...retryOf(segmentsQuery)} />;
    if (count === 0)
      return (
        <div className="doc-empty">
          <h3>Nothing captured yet</h3>
          <p>Read this material on screen, or scan a hard copy with the camera, and its passages will appear here.</p>
        </div>
      );
    return (
      <ol className="seg-list" aria-label="Captured segments">
        {segments.map((s, i) => (
          <SegmentRow
            key={s.id}
            id={s.id}
            materialId={id}
            position={i + 1}
            label={segmentPositionLabel(s.page, material.kind)}
            text={s.text}
            onSave={(text) => saveSegment(s.id, text)}
            onRemove={() => removeSegment(s.id)}
            onUnsavedChange={(u) => markUnsaved(s.id, u)}
          />
        ))}
      </ol>
    );
  };

  return (
    <section className="doc" aria-label={`Document for ${title}`}>
      <header className="doc-head">
        <button type="button" className="btn btn-ghost doc-back" onClick={onBack}>
          <ArrowLeft size={16} aria-hidden="true" /> Materials
        </button>
        <div className="doc-titles">
          <h2>{title}</h2>
          <p className="doc-meta">
            {typeLabel && <span className="doc-chip">{typeLabel}</span>}
            <span>
              {segmentsQuery.isSuccess ? `${count} segment${count === 1 ? "" : "s"}` : ""}
              {segmentsQuery.isSuccess && doc ? " · " : ""}
              {doc ? `built ${relativeAge(doc.computed_at)}` : ""}
            </span>
          </p>
        </div>
        {material.source_uri && (
          <button
            type="button"
            className="icon-btn"
            title="Open the source"
            aria-label="Open the source"
            disabled={actions.busy(OPEN_SOURCE)}
            onClick={() => void actions.run(OPEN_SOURCE, "open the source", () => settle(commands.dbOpenMaterialSource(id)))}
          >
            <ExternalLink size={16} aria-hidden="true" />
          </button>
        )}
      </header>
      {actions.failure && (
        <p className="doc-alert" role="alert">
          {actions.failure.text}
        </p>
      )}
      <div className="doc-tabs" role="tablist" aria-label="Document views">
        <button type="button" role="tab" id="tab-structured" aria-controls="panel-structured" aria-selected={panel === "structured"} className={panel === "structured" ? "is-on" : ""} onClick={() => setPanel("structured")}>
          <FileText size={15} aria-hidden="true" /> Structured
        </button>
        <button type="button" role="tab" id="tab-segments" aria-controls="panel-segments" aria-selected={panel === "segments"} className={panel === "segments" ? "is-on" : ""} onClick={() => setPanel("segments")}>
          <Layers size={15} aria-hidden="true" /> Segments <span className="doc-count">{loadedCount(segmentsQuery, count)}</span>
        </button>
      </div>
      <div className="doc-panel" role="tabpanel" id="panel-structured" aria-labelledby="tab-structured" hidden={panel !== "structured"}>
        {panel === "structured" && structured()}
      </div>
      <div className="doc-panel" role="tabpanel" id="panel-segments" aria-labelledby="tab-segments" hidden={panel !== "segments"}>
        {/* Kept mounted while hidden, so a correction being typed survives a look at the document. */}
        <p className="doc-hint">Everything Tessarine captured from this material, in reading order. Click any passage to correct it — your edits are what the next document is written from.</p>
        {segmentsShown && segmentList()}
      </div>
    </section>
  );
}
