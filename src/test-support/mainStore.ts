// A small store every tab of the main window can show: one material read from the web, one card
// due, one recall, a backlog item, a past assessment, a suggestion, a reflection with a reading,
// the preferences with a drawn area and a moved card, the consent lists and a speech model.
// Tests override the commands they make fail, or never answer.

import type { CommandScript } from "../shell/memory-transport";

export const NOW = Date.UTC(2025, 1, 5, 12);
const DAY = 86_400_000;
const row = { updated_at: 0, deleted: false, dirty: false };

export const ME = { signed_in: true, email: "ada@example.org", name: "Ada Lovelace" };
export const MATERIAL = { id: "m1", kind: "web", title: "Walden", source_uri: "https://walden.example/ch1", content_hash: null, source: "system", created_at: NOW - DAY, ...row };
export const CARD = { id: "f1", material_id: "m1", prompt: "Where did Thoreau live?", answer: "By Walden Pond", due_at: NOW - 1000, created_at: NOW - DAY, ...row };
export const RECALL = { id: "r1", flashcard_id: "f1", quality: 3, reviewed_at: NOW - DAY, ...row };
export const BACKLOG_ITEM = { material_id: "m1", title: "Walden", kind: "web", source: "system", last_read_at: NOW - DAY, first_read_at: NOW - 2 * DAY, first_seen_at: NOW - 2 * DAY, reason: "Read yesterday, never reviewed", muted: false };
export const QUIZ = {
  title: "Walden, chapter 1",
  questions: [{ id: "q1", kind: "mcq", prompt: "Where?", choices: ["Pond", "City"], correct: "Pond", difficulty: "easy", concept: "Place" }],
};
export const ASSESSMENT = { id: "a1", material_id: "m1", kind: "quiz", payload_json: JSON.stringify(QUIZ), created_at: NOW - DAY, ...row };
export const SUGGESTION = {
  id: "rec1",
  kind: "reread",
  payload_json: JSON.stringify({ kind: "reread", target_material_id: "m1", reason: "You read this a week ago.", priority: 2 }),
  created_at: NOW,
  dismissed: false,
  ...row,
};
export const REFLECTION = {
  id: "lr1",
  period: "weekly",
  range_start: 0,
  range_end: 0,
  status_sig: "s",
  payload_json: JSON.stringify({ headline: "A steady week", summary: "You read and reviewed.", learned: [], slipping: [], focus_next: [] }),
  metrics_json: JSON.stringify({ readings: [{ material_id: "m1", material_title: "Walden", source_uri: "https://walden.example/ch1", status: "read", passages: 3 }] }),
  computed_at: NOW,
  created_at: NOW,
  ...row,
};
export const PREFS = {
  push_enabled: true,
  notification_style: "hud",
  tracking_mode: "ask",
  overlay_x: 40,
  overlay_y: 60,
  capture_regions: { "https://docs.example": [0.1, 0.1, 0.5, 0.6] },
  source_labels: { "https://docs.example": "Docs" },
  media_capture: true,
  media_transcribe: true,
};
export const LISTING = { mode: "ask", allowed: [{ app: "evince", title: "Physics notes.pdf" }], blocked: [], allowed_sources: [], blocked_sources: [] };
export const MODELS = [{ id: "tiny.en", label: "Tiny (English)", bytes: 77_000_000, ready: true, supported: true }];
export const SEGMENT = { id: "p1", session_id: "s1", material_id: "m1", page: 1, text: "I went to the woods.", hash: "", captured_at: NOW - DAY, ...row };
export const USAGE = { days: 30, start: "2025-01-07", end: "2025-02-05", total_tokens: 1200, total_calls: 3, series: [{ date: "2025-02-05", calls: 3, tokens: 1200 }], breakdown: [{ kind: "flashcards", calls: 3, tokens: 1200 }] };

const ok = (data: unknown) => ({ ok: data });

/** Every read of the main window answered from the store above, `over` replacing any of them. */
export function storeScript(over: CommandScript = {}): CommandScript {
  return {
    "plugin:app|version": ok("1.3.0"),
    "plugin:updater|check": ok(null),
    auth_status: ok(ME),
    db_count_sessions: ok(3),
    db_get_due_flashcards: ok([CARD]),
    db_get_all_flashcards: ok([CARD]),
    db_get_recent_recalls: ok([RECALL]),
    db_get_recent_sessions: ok([]),
    db_get_materials: ok([MATERIAL]),
    db_get_streak: ok({ current: 2, best: 4, today_active: false }),
    db_backlog_list: ok([BACKLOG_ITEM]),
    system_check_permissions: ok("granted"),
    system_check_screen_recording: ok("granted"),
    prefs_get: ok(PREFS),
    prefs_set: ok(null),
    tracking_list: ok(LISTING),
    media_stt_models: ok(MODELS),
    notifications_permission_status: ok("granted"),
    db_get_fsrs_params: ok({ desired_retention: 0.9 }),
    db_get_assessments: ok([ASSESSMENT]),
    db_get_assessment_metrics: ok([]),
    db_get_recommendations: ok([SUGGESTION]),
    db_get_note_folders: ok([]),
    db_get_notes: ok([]),
    db_get_concept_links: ok([]),
    db_get_kwl: ok(null),
    db_get_reflection: ok(REFLECTION),
    db_get_recent_reflections: ok([]),
    db_get_material_paragraphs: ok([SEGMENT]),
    db_get_material_document: ok(null),
    cloud_get_usage: ok(USAGE),
    ...over,
  };
}
