// The Assessments tab: build a quiz from a material's captured text, take it, have it marked, and
// follow the scores over time.
//
// A generated assessment is stored before its attempts can be recorded. When storing it fails the
// learner is told, the quiz still runs, and marked attempts wait beside it until a retried store
// succeeds; a failed record of an attempt is likewise said and can be retried.

import { useCallback, useMemo, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Plus, RotateCcw, X } from "lucide-react";
import { commands, type Assessment, type AssessmentMetric, type GeneratedAssessment, type GradingReport } from "../../../lib/bindings";
import { formatError } from "../../../lib/errors";
import { useReducedMotion } from "../../../lib/motion";
import type { TabProps } from "../shared/types";
import { useAccount } from "../shared/useAccount";
import { SignInDialog } from "../shared/SignInDialog";
import { MaterialPicker } from "../shared/MaterialPicker";
import { byId, countByMaterial, inMaterial, materialOptions } from "../shared/materialOptions";
import { LoadFailure } from "../shared/LoadFailure";
import { data, retryFailed, useMaterials } from "../shared/query";
import { sendLearningSignal } from "../learningSignal";
import { DEFAULT_QUESTION_COUNT, groupParagraphs, latestAttempts, parsePayload, parseReport, priorPerformance, questionCount, readAssessment, scoreStats } from "./assessment";
import { encodeAnswer, type AnswerValue } from "./questions";
import { QuestionReviewList } from "./QuestionReviewList";
import { QuizRunner, openingAnswers } from "./QuizRunner";
import { ScoreHero, TopicBreakdown } from "./Results";
import { ReviewDialog, type ReviewedAttempt } from "./ReviewDialog";
import { AssessmentBuilder } from "./AssessmentBuilder";
import { ScoreStatsRow } from "./ScoreStatsRow";
import { SaveNotice, type SaveState } from "./SaveNotice";
import { HistoryList, readState } from "./HistoryList";
import "./assessments.css";

const PAST_LIMIT = 50;
const METRICS_LIMIT = 200;
const PARAGRAPH_LIMIT = 200;
export const pastKey = ["assessments", "past", { limit: PAST_LIMIT }] as const;
export const metricsKey = ["assessment-metrics", { limit: METRICS_LIMIT }] as const;

interface Current {
  /** The assessment as received, sent back for grading and stored. */
  raw: GeneratedAssessment;
  /** The same, read tolerantly, as shown. */
  view: GeneratedAssessment;
  materialId: string | null;
}

interface PendingAttempt {
  score: number;
  reportJson: string;
  answersJson: string;
}

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export function AssessmentsTab(_props: TabProps) {
  const client = useQueryClient();
  const { status } = useAccount();
  const signedIn = status.signed_in;
  const reduced = useReducedMotion();

  const [material, setMaterial] = useState("");
  const [scope, setScope] = useState("all");
  const [countField, setCountField] = useState(String(DEFAULT_QUESTION_COUNT));
  const [formats, setFormats] = useState<string[]>([]);
  const [current, setCurrent] = useState<Current | null>(null);
  const [storedId, setStoredId] = useState<string | null>(null);
  const [answers, setAnswers] = useState<Record<string, AnswerValue>>({});
  const [report, setReport] = useState<GradingReport | null>(null);
  const [builderOpen, setBuilderOpen] = useState(false);
  const [reviewing, setReviewing] = useState<ReviewedAttempt | null>(null);
  const [signInOpen, setSignInOpen] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [genError, setGenError] = useState<string | null>(null);
  const [genQueued, setGenQueued] = useState<string | null>(null);
  const [gradeQueued, setGradeQueued] = useState<string | null>(null);
  const [marking, setMarking] = useState(false);
  const [markError, setMarkError] = useState<string | null>(null);
  const [save, setSaveState] = useState<SaveState>({ status: "idle" });
  const saveRef = useRef<SaveState>(save);
  const setSave = (next: SaveState) => {
    saveRef.current = next;
    setSaveState(next);
  };
  const storedRef = useRef<string | null>(null);
  storedRef.current = storedId;
  const pending = useRef<PendingAttempt[]>([]);
  const quizRef = useRef<HTMLDivElement>(null);
  // Bumped whenever another assessment becomes current, so that late replies about the old one are dropped.
  const generation = useRef(0);
  const [quizKey, setQuizKey] = useState(0);

  const materials = useMaterials();
  const past = useQuery({ queryKey: pastKey, queryFn: async () => list<Assessment>(await data(commands.dbGetAssessments(PAST_LIMIT))) });
  const metrics = useQuery({
    queryKey: metricsKey,
    queryFn: async () => list<AssessmentMetric>(await data(commands.dbGetAssessmentMetrics(METRICS_LIMIT))),
  });

  const materialsById = useMemo(() => byId(materials.data), [materials.data]);
  const pastRows = past.data ?? [];
  const metricRows = metrics.data ?? [];
  const latest = useMemo(() => latestAttempts(metricRows), [metricRows]);

  const scopeOptions = useMemo(() => countByMaterial(pastRows, materialsById), [pastRows, materialsById]);
  const builderOptions = useMemo(() => {
    const counts = new Map<string, number>();
    for (const m of materials.data ?? []) counts.set(m.id, 0);
    for (const a of pastRows) if (a.material_id && counts.has(a.material_id)) counts.set(a.material_id, (counts.get(a.material_id) ?? 0) + 1);
    return materialOptions(counts, materialsById);
  }, [materials.data, pastRows, materialsById]);

  const inScope = useMemo(() => pastRows.filter((a) => inMaterial(a, scope)), [pastRows, scope]);
  const scopeAttempts = useMemo(() => {
    if (scope === "all") return metricRows;
    const ids = new Set(inScope.map((a) => a.id));
    return metricRows.filter((m) => ids.has(m.assessment_id));
  }, [scope, metricRows, inScope]);
  const stats = scoreStats(scopeAttempts);
  const scopeLabel = scope === "all" ? null : scopeOptions.find((o) => o.id === scope)?.label ?? scope;
  const quizInProgress = current !== null && report === null;
  // What the history could not read is said as such, and Retry reads again everything that failed.
  const reads = [past, metrics, materials];
  const unread = [past.isError && "your past assessments", metrics.isError && "your attempts", materials.isError && "your materials"].filter(
    (w): w is string => typeof w === "string",
  );
  const unreadTitle = `Couldn't load ${unread.length > 1 ? `${unread.slice(0, -1).join(", ")} and ${unread[unread.length - 1]}` : unread[0]}.`;

  const scrollToQuiz = () => {
    requestAnimationFrame(() => quizRef.current?.scrollIntoView?.({ behavior: reduced ? "auto" : "smooth", block: "start" }));
  };

  const needSignIn = () => {
    if (signedIn) return false;
    setSignInOpen(true);
    return true;
  };

  const recordAttempts = async (assessmentId: string, token: number) => {
    while (pending.current.length > 0) {
      const attempt = pending.current[0];
      setSave({ status: "saving" });
      let failure: string | null = null;
      try {
        const reply = await commands.dbRecordAssessmentMetric(assessmentId, attempt.score, attempt.reportJson, attempt.answersJson);
        if (reply.status === "error") failure = formatError(reply.error);
      } catch (e) {
        failure = formatError(e);
      }
      if (token !== generation.current) return;
      if (failure !== null) {
        setSave({ status: "failed", what: "attempt", error: failure });
        return;
      }
      pending.current.shift();
      void client.invalidateQueries({ queryKey: ["assessment-metrics"] });
    }
    setSave({ status: "idle" });
  };

  const store = async (assessment: Current, token: number) => {
    setSave({ status: "saving" });
    let failure: string | null = null;
    let id: string | null = null;
    try {
      const reply = await commands.dbSaveAssessment(assessment.materialId, "quiz", JSON.stringify(assessment.raw));
      if (reply.status === "error") failure = formatError(reply.error);
      else id = typeof reply.data?.id === "string" ? reply.data.id : null;
      if (failure === null && id === null) failure = "The stored assessment came back without an id.";
    } catch (e) {
      failure = formatError(e);
    }
    if (token !== generation.current) return;
    if (failure !== null || id === null) {
      setSave({ status: "failed", what: "assessment", error: failure ?? "" });
      return;
    }
    storedRef.current = id;
    setStoredId(id);
    void client.invalidateQueries({ queryKey: ["assessments", "past"] });
    await recordAttempts(id, token);
  };

  const retrySave = () => {
    if (!current) return;
    const token = generation.current;
    if (storedRef.current === null) void store(current, token);
    else void recordAttempts(storedRef.current, token);
  };

  const takeOver = (next: Current, id: string | null, previousAnswers: Record<string, AnswerValue> = {}) => {
    generation.current++;
    pending.current = [];
    setSave({ status: "idle" });
    setCurrent(next);
    storedRef.current = id;
    setStoredId(id);
    setAnswers(openingAnswers(next.view, previousAnswers));
    setReport(null);
    setMarkError(null);
    setGradeQueued(null);
    setBuilderOpen(false);
    setQuizKey((k) => k + 1);
    scrollToQuiz();
    return generation.current;
  };

  const generate = async () => {
    if (needSignIn() || generating) return;
    if (material === "") {
      setGenError("Select a material first.");
      return;
    }
    setGenerating(true);
    setGenError(null);
    try {
      const paragraphs = await commands.dbGetMaterialParagraphs(material, PARAGRAPH_LIMIT);
      if (paragraphs.status === "error") {
        setGenError(formatError(paragraphs.error));
        return;
      }
      const groups = groupParagraphs(list(paragraphs.data));
      if (groups.length === 0) {
        setGenError("This material has no captured text to assess yet.");
        return;
      }
      const reply = await commands.aiGenerateAssessment({
        materials: groups,
        count: questionCount(countField),
        question_types: formats,
        prior_performance: priorPerformance(pastRows, metricRows, material),
      });
      if (reply.status === "error") {
        setGenError(formatError(reply.error));
        return;
      }
      if (reply.data?.status === "queued") {
        setGenQueued(reply.data.request_id);
        return;
      }
      const view = readAssessment(reply.data?.data);
      if (!view) {
        setGenError("The generated assessment could not be read.");
        return;
      }
      setGenQueued(null);
      const next: Current = { raw: reply.data.data, view, materialId: material };
      const token = takeOver(next, null);
      void store(next, token);
    } catch (e) {
      setGenError(formatError(e));
    } finally {
      setGenerating(false);
    }
  };

  const submit = async () => {
    if (!current || marking || needSignIn()) return;
    const token = generation.current;
    setMarking(true);
    setMarkError(null);
    try {
      const submissions = current.view.questions.map((q) => ({ question_id: q.id, answer: encodeAnswer(q, answers[q.id]) }));
      const reply = await commands.aiGradeAssessment({ assessment: current.raw, answers: submissions });
      if (token !== generation.current) return;
      if (reply.status === "error") {
        setMarkError(formatError(reply.error));
        return;
      }
      if (reply.data?.status === "queued") {
        setGradeQueued(reply.data.request_id);
        return;
      }
      const graded = parseReport(JSON.stringify(reply.data?.data ?? null));
      if (!graded) {
        setMarkError("The marking came back in a form that could not be read.");
        return;
      }
      setReport(graded);
      pending.current.push({ score: graded.score, reportJson: JSON.stringify(reply.data.data), answersJson: JSON.stringify(answers) });
      // While the store is still running it records the attempt itself once it has the id.
      const stored = storedRef.current;
      const saving = saveRef.current;
      if (stored !== null) {
        if (saving.status !== "saving") void recordAttempts(stored, token);
      } else if (saving.status !== "saving") {
        setSave({ status: "failed", what: "assessment", error: saving.status === "failed" ? saving.error : "" });
      }
      sendLearningSignal("assessment", signedIn, client);
      scrollToQuiz();
    } catch (e) {
      setMarkError(formatError(e));
    } finally {
      setMarking(false);
    }
  };

  const leave = () => {
    generation.current++;
    pending.current = [];
    setSave({ status: "idle" });
    setCurrent(null);
    setStoredId(null);
    setAnswers({});
    setReport(null);
    setMarkError(null);
    setGradeQueued(null);
  };

  const retake = () => {
    if (!current) return;
    setAnswers(openingAnswers(current.view));
    setReport(null);
    setMarkError(null);
    setGradeQueued(null);
    setQuizKey((k) => k + 1);
    scrollToQuiz();
  };

  const loadFromHistory = (row: Assessment) => {
    if (needSignIn()) return;
    const view = parsePayload(row.payload_json);
    if (!view) return;
    takeOver({ raw: JSON.parse(row.payload_json) as GeneratedAssessment, view, materialId: row.material_id }, row.id);
  };

  const onAnswer = useCallback((id: string, value: AnswerValue) => setAnswers((a) => ({ ...a, [id]: value })), []);
  const queuedLine = genQueued !== null ? `Generation queued · ${genQueued}` : gradeQueued !== null ? `Grading queued · ${gradeQueued}` : null;

  return (
    <div className="as-tab">
      <header className="tab-head as-head">
        <div>
          <h1>Assessments</h1>
          <p className="muted">Test your understanding of any reading material, then track how you improve.</p>
        </div>
        <button type="button" className="btn btn-secondary" aria-expanded={builderOpen} onClick={() => setBuilderOpen((o) => !o)}>
          {builderOpen ? (
            <>
              <X size={15} /> Hide
            </>
          ) : (
            <>
              <Plus size={15} /> New assessment
            </>
          )}
        </button>
      </header>

      {builderOpen && (
        <AssessmentBuilder
          builderOptions={builderOptions}
          material={material}
          setMaterial={setMaterial}
          countsPending={past.isPending}
          countField={countField}
          setCountField={setCountField}
          formats={formats}
          setFormats={setFormats}
          generating={generating}
          onGenerate={() => void generate()}
          queuedLine={queuedLine}
          genError={genError}
          materialsFailure={materials.isError ? retryFailed(reads) : null}
        />
      )}
      {!builderOpen && genError && (
        <p className="form-error" role="alert">
          {genError}
        </p>
      )}

      {!quizInProgress && scopeOptions.length >= 2 && (
        <MaterialPicker materials={scopeOptions} value={scope} onChange={setScope} label="Showing results for" className="mpick--inline" />
      )}

      {!quizInProgress && stats && <ScoreStatsRow stats={stats} />}

      <div ref={quizRef} className="as-quiz-area">
        {current && <SaveNotice state={save} onRetry={retrySave} />}
        {current && !report && (
          <QuizRunner
            key={quizKey}
            assessment={current.view}
            answers={answers}
            onAnswer={onAnswer}
            onSubmit={() => void submit()}
            onExit={leave}
            marking={marking}
            error={markError ?? queuedLine}
          />
        )}
        {current && report && (
          <section className="as-results" aria-label="Results">
            <div className="as-results__head">
              <div>
                <p className="eyebrow">Results</p>
                <h2>{current.view.title}</h2>
              </div>
              <button type="button" className="icon-btn" aria-label="Close results" onClick={leave}>
                <X size={16} />
              </button>
            </div>
            <ScoreHero report={report} questions={current.view.questions} />
            <TopicBreakdown report={report} questions={current.view.questions} />
            <QuestionReviewList assessment={current.view} report={report} answers={answers} />
            <div className="as-results__actions">
              <button type="button" className="btn btn-secondary" onClick={retake}>
                <RotateCcw size={15} /> Retake this quiz
              </button>
              <button
                type="button"
                className="btn btn-primary"
                onClick={() => {
                  leave();
                  setBuilderOpen(true);
                }}
              >
                New assessment
              </button>
            </div>
          </section>
        )}
      </div>

      {!quizInProgress && (
        <section className="as-history" aria-label="Past assessments">
          <h2>Past assessments{scopeLabel ? ` · ${scopeLabel}` : ""}</h2>
          {unread.length > 0 && <LoadFailure title={unreadTitle} {...retryFailed(reads)} />}
          {past.isError ? null : past.isPending ? (
            <p className="muted">Loading history…</p>
          ) : inScope.length === 0 ? (
            <p className="muted">
              {scopeLabel ? `No assessments on ${scopeLabel} yet. Generate one above to start tracking it.` : "No assessments yet. Generate one above to start tracking."}
            </p>
          ) : (
            <HistoryList
              rows={inScope}
              latest={latest}
              materialsById={materialsById}
              attempts={readState(metrics)}
              materials={readState(materials)}
              onContinue={loadFromHistory}
              onReview={(a, m) => setReviewing({ assessment: a, metric: m })}
            />
          )}
        </section>
      )}

      <ReviewDialog attempt={reviewing} onClose={() => setReviewing(null)} />
      <SignInDialog open={signInOpen} onClose={() => setSignInOpen(false)} />
    </div>
  );
}
