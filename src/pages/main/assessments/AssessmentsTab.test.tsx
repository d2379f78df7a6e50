// The Assessments tab over a scripted shell: the count sent, a failed store said and retried, and
// stored records that cannot be read.

import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "@tessarine/shell/core";
import type { MemoryTransport } from "@tessarine/shell/memory-transport";
import type { Assessment, AssessmentMetric, GeneratedAssessment } from "../../../lib/bindings";
import { installShell } from "../../../test-support/shell";
import { AssessmentsTab } from "./AssessmentsTab";
import { ReviewDialog } from "./ReviewDialog";
import { MatchingQuestion } from "./QuestionInputs";
import { QuestionReviewList } from "./QuestionReviewList";
import { matchingBank } from "./questions";

const MATERIAL = { id: "m1", kind: "web", title: "Photosynthesis", source_uri: null, content_hash: null, source: "system", created_at: 0, updated_at: 0, deleted: false, dirty: false };
const QUIZ: GeneratedAssessment = {
  title: "Light and life",
  questions: [
    { id: "q1", type: "multiple_choice", prompt: "What absorbs light?", choices: ["Chlorophyll", "Water"], correct: "Chlorophyll" },
    { id: "q2", type: "short_answer", prompt: "Why are leaves green?", correct: "They reflect green light." },
  ],
};
let shell: MemoryTransport;

function mount(script: Record<string, object> = {}) {
  shell = installShell({
    auth_status: { ok: { signed_in: true, email: "a@b.c", name: null } },
    db_get_materials: { ok: [MATERIAL] },
    db_get_assessments: { ok: [] },
    db_get_assessment_metrics: { ok: [] },
    db_get_material_paragraphs: { ok: [{ text: "Chlorophyll absorbs red and blue light." }] },
    ai_generate_assessment: { ok: { status: "ok", data: QUIZ } },
    db_save_assessment: { ok: { id: "a1" } },
    ai_grade_assessment: { ok: { status: "ok", data: { score: 0.5, comprehension_summary: "Half there.", feedback: [{ question_id: "q1", correct: true, explanation: "Yes." }, { question_id: "q2", correct: false, credit: 0, explanation: "No." }] } } },
    db_record_assessment_metric: { ok: { id: "x" } },
    ai_note_signal: { ok: { triggered: false } },
    ...(script as Record<string, never>),
  });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <AssessmentsTab subRoute={null} navigate={() => {}} />
    </QueryClientProvider>,
  );
}

async function generateWith(count: string) {
  fireEvent.click(await screen.findByRole("button", { name: "New assessment" }));
  fireEvent.click(screen.getByRole("button", { name: /Select a material/ }));
  fireEvent.click(await screen.findByRole("option", { name: /Photosynthesis/ }));
  fireEvent.change(screen.getByLabelText("Questions"), { target: { value: count } });
  fireEvent.click(screen.getByRole("button", { name: "Generate assessment" }));
  await screen.findByText("Question 1 of 2 · 0 answered");
}

afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("AssessmentsTab", () => {
  it.each([
    ["", 8],
    ["0", 1],
    ["45", 20],
    ["12", 12],
  ])("sends the question count %j as %i", async (field, count) => {
    mount();
    await generateWith(field);
    expect(shell.callsOf("ai_generate_assessment")[0].args).toEqual({
      req: { materials: ["Chlorophyll absorbs red and blue light."], count, question_types: [], prior_performance: null },
    });
  });

  it("says when the assessment could not be stored, and records the marked attempt once a retry stores it", async () => {
    mount({ db_save_assessment: { error: { kind: "Database", message: "database is locked" } } });
    await generateWith("2");
    const alert = await screen.findByText(/This assessment could not be saved, so its attempts are not recorded yet — database is locked\./);
    expect(alert).toBeTruthy();

    fireEvent.click(screen.getByText("Chlorophyll"));
    fireEvent.click(screen.getByRole("button", { name: /Next/ }));
    fireEvent.change(screen.getByLabelText("Your answer"), { target: { value: "  They reflect green.  " } });
    fireEvent.click(screen.getByRole("button", { name: /Review answers/ }));
    fireEvent.click(screen.getByRole("button", { name: "Submit for marking" }));
    await screen.findByText("Getting there");
    expect(shell.callsOf("ai_grade_assessment")[0].args).toEqual({
      req: { assessment: QUIZ, answers: [{ question_id: "q1", answer: "Chlorophyll" }, { question_id: "q2", answer: "They reflect green." }] },
    });
    expect(shell.callsOf("db_record_assessment_metric")).toHaveLength(0);
    expect(screen.getByRole("alert").textContent).toMatch(/could not be saved/);

    shell.reply("db_save_assessment", { ok: { id: "a9" } });
    fireEvent.click(screen.getByRole("button", { name: "Retry saving" }));
    await waitFor(() => expect(shell.callsOf("db_record_assessment_metric")).toHaveLength(1));
    const [args] = shell.callsOf("db_record_assessment_metric").map((c) => c.args as Record<string, unknown>);
    expect(args.assessmentId).toBe("a9");
    expect(args.score).toBe(0.5);
    expect(JSON.parse(args.answersJson as string)).toEqual({ q1: "Chlorophyll", q2: "  They reflect green.  " });
    await waitFor(() => expect(screen.queryByText(/could not be saved/)).toBeNull());
  });

  it("says a failed record of an attempt, and retries it", async () => {
    mount({ db_record_assessment_metric: { error: { kind: "Database", message: "disk full" } } });
    await generateWith("2");
    fireEvent.click(screen.getByRole("button", { name: /Next/ }));
    fireEvent.click(screen.getByRole("button", { name: /Review answers/ }));
    fireEvent.click(screen.getByRole("button", { name: "Submit for marking" }));
    await screen.findByText("This attempt could not be recorded — disk full.");
    shell.reply("db_record_assessment_metric", { ok: { id: "m" } });
    fireEvent.click(screen.getByRole("button", { name: "Retry saving" }));
    await waitFor(() => expect(screen.queryByText(/could not be recorded/)).toBeNull());
    expect(shell.callsOf("db_record_assessment_metric").map((c) => (c.args as { assessmentId: string }).assessmentId)).toEqual(["a1", "a1"]);
  });

  it("counts a material's past assessments in the builder only once they are read, and says what the count is", async () => {
    mount({ db_get_assessments: { pending: true } });
    fireEvent.click(await screen.findByRole("button", { name: "New assessment" }));
    fireEvent.click(screen.getByRole("button", { name: /Select a material/ }));
    const option = await screen.findByRole("option", { name: /Photosynthesis/ });
    expect(option.querySelector(".mpick-pill")?.textContent).toBe("…");
    const row: Assessment = { id: "a1", material_id: "m1", kind: "quiz", payload_json: JSON.stringify(QUIZ), created_at: 0, updated_at: 0, deleted: false, dirty: false };
    await act(async () => void shell.release("db_get_assessments", { ok: [row, { ...row, id: "a2" }] }));
    const pill = () => screen.getByRole("option", { name: /Photosynthesis/ }).querySelector(".mpick-pill")!;
    await waitFor(() => expect(pill().textContent).toBe("2"));
    expect(pill().getAttribute("title")).toBe("2 past assessments");
  });

  it("generates nothing from a material with only blank text", async () => {
    mount({ db_get_material_paragraphs: { ok: [{ text: "  " }, { text: "" }] } });
    fireEvent.click(await screen.findByRole("button", { name: "New assessment" }));
    fireEvent.click(screen.getByRole("button", { name: /Select a material/ }));
    fireEvent.click(await screen.findByRole("option", { name: /Photosynthesis/ }));
    fireEvent.click(screen.getByRole("button", { name: "Generate assessment" }));
    await screen.findByText("This material has no captured text to assess yet.");
    expect(shell.callsOf("ai_generate_assessment")).toHaveLength(0);
  });

  it("shows a history card whose payload cannot be parsed as 0 questions, and its review says it cannot load it", async () => {
    const row: Assessment = { id: "a1", material_id: "m1", kind: "quiz", payload_json: "{broken", created_at: Date.UTC(2026, 0, 5, 12), updated_at: 0, deleted: false, dirty: false };
    const metric: AssessmentMetric = { id: "x", assessment_id: "a1", score: 0.8, report_json: '{"score":0.8,"feedback":[],"comprehension_summary":""}', answers_json: "nope", completed_at: 1, updated_at: 0, deleted: false, dirty: false };
    mount({ db_get_assessments: { ok: [row] }, db_get_assessment_metrics: { ok: [metric] } });
    expect(await screen.findByText("0 questions · 5 Jan '26")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Retake/ }));
    expect(screen.queryByText(/Question 1 of/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Review/ }));
    const dialog = screen.getByRole("dialog", { name: "Review answers" });
    expect(within(dialog).getByText("Assessment review")).toBeTruthy();
    expect(within(dialog).getByText("Could not load this assessment.")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("review of questions", () => {
  const mcq = QUIZ.questions[0];
  const short = QUIZ.questions[1];
  it("shows a partial credit between 0 and 1 and the verdicts", () => {
    render(
      <QuestionReviewList
        assessment={QUIZ}
        report={{ score: 0.5, comprehension_summary: "", feedback: [{ question_id: "q1", correct: false, credit: 0.5, explanation: "Close." }, { question_id: "q2", correct: false, credit: 1, explanation: "Fine." }] }}
        answers={{ q1: "Water" }}
      />,
    );
    expect(screen.getByText("50%")).toBeTruthy();
    expect(screen.getAllByText("Partly correct")).toHaveLength(4);
    expect(screen.queryByText("100%")).toBeNull();
  });

  it("shows every question as Not quite without a report, without filter chips", () => {
    render(<QuestionReviewList assessment={{ title: "t", questions: [mcq, short] }} report={null} answers={{}} />);
    expect(screen.getAllByText("Not quite")).toHaveLength(2);
    expect(screen.queryByRole("button", { name: /Needs work/ })).toBeNull();
    expect(screen.getByText("You left this blank.")).toBeTruthy();
  });

  it.each<[string, boolean]>([["the results", false], ["the past-attempt dialog", true]])("%s reach every question of a 20-question attempt", (_, dialog) => {
    const questions = Array.from({ length: 20 }, (_, i) => ({ id: `q${i}`, type: "short", prompt: `Question ${i + 1}`, correct: "x" }));
    // 5 right, 15 to revisit.
    const feedback = questions.map((q, i) => ({ question_id: q.id, correct: i < 5, explanation: "" }));
    const report = { score: 0.25, comprehension_summary: "", feedback };
    if (dialog) {
      const row: Assessment = { id: "a", material_id: null, kind: "quiz", payload_json: JSON.stringify({ title: "Long", questions }), created_at: 0, updated_at: 0, deleted: false, dirty: false };
      const metric: AssessmentMetric = { id: "m", assessment_id: "a", score: 0.25, report_json: JSON.stringify(report), answers_json: "{}", completed_at: 0, updated_at: 0, deleted: false, dirty: false };
      render(<ReviewDialog attempt={{ assessment: row, metric }} onClose={() => {}} />);
    } else {
      render(<QuestionReviewList assessment={{ title: "Long", questions }} report={report} answers={{}} />);
    }
    const cards = () => [...document.querySelectorAll(".rvcard")];
    expect(cards()).toHaveLength(15);
    expect(cards().filter((c) => c.classList.contains("is-open"))).toHaveLength(12);
    fireEvent.click(screen.getByRole("button", { name: "All (20)" }));
    expect(cards().map((c) => c.querySelector(".rvcard__num")?.textContent)).toEqual(questions.map((_, i) => String(i + 1)));
  });

  it("shows the review dialog's unusable payload", () => {
    const row: Assessment = { id: "a", material_id: null, kind: "quiz", payload_json: '{"title":"x"}', created_at: 0, updated_at: 0, deleted: false, dirty: false };
    const metric: AssessmentMetric = { id: "m", assessment_id: "a", score: 1, report_json: null, answers_json: null, completed_at: 0, updated_at: 0, deleted: false, dirty: false };
    render(<ReviewDialog attempt={{ assessment: row, metric }} onClose={() => {}} />);
    expect(screen.getByText("Could not load this assessment.")).toBeTruthy();
  });

  it("lets two pairs not take the same right side", () => {
    const question = { id: "m", type: "matching", prompt: "Pair", pairs: [{ left: "H2O", right: "water" }, { left: "NaCl", right: "salt" }] };
    const seen: unknown[] = [];
    render(<MatchingQuestion question={question} value={{ H2O: "water" }} onChange={(v) => seen.push(v)} />);
    expect(screen.getByText("1 of 2 paired")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Match for NaCl" }));
    const water = screen.getByRole("option", { name: "water" });
    expect(water.getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(water);
    expect(seen).toEqual([]);
    const list = screen.getByRole("listbox");
    fireEvent.keyDown(list, { key: "Home" });
    for (let i = 0; i < matchingBank(question).indexOf("salt"); i++) fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: "Enter" });
    expect(seen).toEqual([{ H2O: "water", NaCl: "salt" }]);
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
