/*
 * Holds the SQL batch that creates the starting schema, on which later migrations build. Its
 * tables fall into two groups: synced ones, whose rows carry updated_at, deleted and dirty, and
 * device-local ones for the AI request queue and sync's position, which have neither deleted nor
 * dirty. Rows hang together in three owning pairs, sessions with paragraphs, flashcards with
 * recalls and assessments with metrics, where really deleting the parent cascades to its children.
 * Links to a material are plain text without a foreign key, so a paragraph, card or assessment can
 * be stored before its material and outlives its removal.
 */
#pragma once
// Migration 1 of the local database file: the tables and indexes of its first version.

#include <string_view>

namespace tess::database::detail {

// The checksum covers this whole text, SQL comments and spacing included, so any edit makes files
// that already applied it fail the history check; schema changes belong in a new migration. The
// tables are created without IF NOT EXISTS, so a second run would fail. A card inserted without
// the defaulted columns starts with ease 2.5, interval 0, deleted 0 and dirty 1, and so enters
// both the due and the dirty index. A writer storing a row that needs no push must set dirty to 0
// itself. Setting deleted to 1 triggers no cascade, and SQLite uses the due index only for queries
// that also require deleted = 0.
inline constexpr std::string_view kV0001 = R"sql(PRAGMA foreign_keys = ON;

-- Reading sessions: one per window the learner read in.
CREATE TABLE sessions (
    id          TEXT PRIMARY KEY,
    started_at  INTEGER NOT NULL,
    ended_at    INTEGER,
    app         TEXT,
    title       TEXT,
    updated_at  INTEGER NOT NULL,
    deleted     INTEGER NOT NULL DEFAULT 0,
    dirty       INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_sessions_started_at ON sessions(started_at DESC);
CREATE INDEX idx_sessions_dirty ON sessions(dirty) WHERE dirty = 1;

-- Documents, pages, videos and books that were read; content_hash finds a live material again.
CREATE TABLE materials (
    id            TEXT PRIMARY KEY,
    kind          TEXT NOT NULL,
    title         TEXT,
    source_uri    TEXT,
    content_hash  TEXT,
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL,
    deleted       INTEGER NOT NULL DEFAULT 0,
    dirty         INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_materials_content_hash ON materials(content_hash);
CREATE INDEX idx_materials_dirty ON materials(dirty) WHERE dirty = 1;

-- Captured paragraphs; removing a session really removes its snapshots.
CREATE TABLE paragraph_snapshots (
    id           TEXT PRIMARY KEY,
    session_id   TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    material_id  TEXT,
    page         INTEGER,
    text         TEXT NOT NULL,
    hash         TEXT NOT NULL,
    captured_at  INTEGER NOT NULL,
    updated_at   INTEGER NOT NULL,
    deleted      INTEGER NOT NULL DEFAULT 0,
    dirty        INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_paragraphs_session ON paragraph_snapshots(session_id, captured_at);
CREATE INDEX idx_paragraphs_hash ON paragraph_snapshots(hash);
CREATE INDEX idx_paragraphs_dirty ON paragraph_snapshots(dirty) WHERE dirty = 1;

CREATE TABLE flashcards (
    id             TEXT PRIMARY KEY,
    material_id    TEXT,
    prompt         TEXT NOT NULL,
    answer         TEXT NOT NULL,
    ease           REAL NOT NULL DEFAULT 2.5,
    interval_days  INTEGER NOT NULL DEFAULT 0,
    repetitions    INTEGER NOT NULL DEFAULT 0,
    due_at         INTEGER NOT NULL,
    created_at     INTEGER NOT NULL,
    updated_at     INTEGER NOT NULL,
    deleted        INTEGER NOT NULL DEFAULT 0,
    dirty          INTEGER NOT NULL DEFAULT 1
);
-- Only live cards are ever due.
CREATE INDEX idx_flashcards_due ON flashcards(due_at) WHERE deleted = 0;
CREATE INDEX idx_flashcards_material ON flashcards(material_id);
CREATE INDEX idx_flashcards_dirty ON flashcards(dirty) WHERE dirty = 1;

CREATE TABLE recalls (
    id            TEXT PRIMARY KEY,
    flashcard_id  TEXT NOT NULL REFERENCES flashcards(id) ON DELETE CASCADE,
    quality       INTEGER NOT NULL,
    reviewed_at   INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL,
    deleted       INTEGER NOT NULL DEFAULT 0,
    dirty         INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_recalls_flashcard ON recalls(flashcard_id, reviewed_at DESC);
CREATE INDEX idx_recalls_dirty ON recalls(dirty) WHERE dirty = 1;

CREATE TABLE assessments (
    id            TEXT PRIMARY KEY,
    material_id   TEXT,
    kind          TEXT NOT NULL,
    payload_json  TEXT NOT NULL,
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL,
    deleted       INTEGER NOT NULL DEFAULT 0,
    dirty         INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_assessments_material ON assessments(material_id);
CREATE INDEX idx_assessments_dirty ON assessments(dirty) WHERE dirty = 1;

CREATE TABLE assessment_metrics (
    id             TEXT PRIMARY KEY,
    assessment_id  TEXT NOT NULL REFERENCES assessments(id) ON DELETE CASCADE,
    score          REAL NOT NULL,
    completed_at   INTEGER NOT NULL,
    updated_at     INTEGER NOT NULL,
    deleted        INTEGER NOT NULL DEFAULT 0,
    dirty          INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_metrics_assessment ON assessment_metrics(assessment_id);
CREATE INDEX idx_metrics_dirty ON assessment_metrics(dirty) WHERE dirty = 1;

-- Filled by sync's pull.
CREATE TABLE recommendations (
    id            TEXT PRIMARY KEY,
    kind          TEXT NOT NULL,
    payload_json  TEXT NOT NULL,
    created_at    INTEGER NOT NULL,
    dismissed     INTEGER NOT NULL DEFAULT 0,
    updated_at    INTEGER NOT NULL,
    deleted       INTEGER NOT NULL DEFAULT 0,
    dirty         INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_recommendations_created ON recommendations(created_at DESC);
CREATE INDEX idx_recommendations_dirty ON recommendations(dirty) WHERE dirty = 1;

-- Device-local: AI requests parked while the backend was unreachable.
CREATE TABLE ai_request_queue (
    request_id       TEXT PRIMARY KEY,
    kind             TEXT NOT NULL,
    payload_json     TEXT NOT NULL,
    status           TEXT NOT NULL DEFAULT 'pending',
    retries          INTEGER NOT NULL DEFAULT 0,
    created_at       INTEGER NOT NULL,
    last_attempt_at  INTEGER,
    error            TEXT
);
CREATE INDEX idx_ai_queue_status ON ai_request_queue(status, created_at);

-- Device-local: sync's position per table.
CREATE TABLE sync_state (
    table_name    TEXT PRIMARY KEY,
    pull_cursor   INTEGER NOT NULL DEFAULT 0,
    last_push_at  INTEGER NOT NULL DEFAULT 0
);
)sql";

}  // namespace tess::database::detail
