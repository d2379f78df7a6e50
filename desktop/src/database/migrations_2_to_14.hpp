/*
 * Holds each schema step as one SQL script in a compile-time string view over a literal, so the
 * text lives as long as the program and nothing is executed here. The scripts build on each other
 * and have to run in ascending order: kV0014, for example, indexes concept_links, which kV0007
 * creates. Their ADD COLUMN and plain CREATE statements fail when repeated. Tables that take part
 * in sync carry a deleted tombstone and a dirty flag that defaults to 1, so an insert that leaves
 * dirty out counts as a local change. app_meta and recall_backlog have neither column.
 */
#pragma once
// Migrations 2 to 14 of the local database file: the columns, tables and indexes added since the
// first version, up to the list indexes of the main window.

#include <string_view>

namespace tess::database::detail {

inline constexpr std::string_view kV0002 = R"sql(-- Scheduling moves from SM-2 to FSRS; ease and repetitions stay for existing rows.
ALTER TABLE flashcards ADD COLUMN stability REAL NOT NULL DEFAULT 1.0;
ALTER TABLE flashcards ADD COLUMN difficulty REAL NOT NULL DEFAULT 5.0;
)sql";

// Without a default, both columns read as NULL in older rows, so a reader has to treat NULL as an
// attempt stored without report or answers.
inline constexpr std::string_view kV0003 = R"sql(-- Nullable, so graded attempts stored before keep their rows valid.
ALTER TABLE assessment_metrics ADD COLUMN report_json TEXT;
ALTER TABLE assessment_metrics ADD COLUMN answers_json TEXT;
)sql";

// The column has no REFERENCES clause: the database neither checks that the paragraph exists nor
// clears the id when the paragraph goes.
inline constexpr std::string_view kV0004 = R"sql(-- Cards without a clear source paragraph keep NULL and open the whole material.
ALTER TABLE flashcards ADD COLUMN paragraph_id TEXT;
CREATE INDEX IF NOT EXISTS idx_flashcards_paragraph ON flashcards(paragraph_id);
)sql";

// The schema does not enforce that id equals material_id; the writer has to keep it. While it
// holds, the primary key allows one chart per material, and a recomputed chart meets the same row
// instead of adding a second. The partial index holds only rows with dirty = 1, so it stays small,
// and a query must carry that term to use it.
inline constexpr std::string_view kV0005 = R"sql(-- One chart per material: id equals material_id, so sync stays idempotent.
CREATE TABLE kwl_charts (
    id            TEXT PRIMARY KEY,
    material_id   TEXT NOT NULL,
    status_sig    TEXT NOT NULL,
    payload_json  TEXT NOT NULL,
    computed_at   INTEGER NOT NULL,
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL,
    deleted       INTEGER NOT NULL DEFAULT 0,
    dirty         INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_kwl_charts_material ON kwl_charts(material_id);
CREATE INDEX idx_kwl_charts_dirty ON kwl_charts(dirty) WHERE dirty = 1;
)sql";

// The value may be NULL, so a key stored without a value and a key that is absent are two
// different results for a reader.
inline constexpr std::string_view kV0006 = R"sql(-- Device-local bookkeeping that is not user content ('last_user'); the local wipe keeps it.
CREATE TABLE app_meta (
    key    TEXT PRIMARY KEY,
    value  TEXT
);
)sql";

// ON DELETE SET NULL acts only when a folder row is really deleted and foreign keys are enforced.
// Setting deleted = 1 does not trigger it, which is why NotesRepo::delete_folder unfiles the notes
// itself. The unique index on concept_links covers tombstoned rows too: a deleted link from a to b
// with relation 'related' still occupies that triple, so bringing it back means reviving the row.
// As links are directed, a to b and b to a are two separate rows.
inline constexpr std::string_view kV0007 = R"sql(-- Agent-named folders of notes, flat.
CREATE TABLE note_folders (
    id          TEXT PRIMARY KEY,
    name        TEXT NOT NULL,
    summary     TEXT,
    color       TEXT,
    topic_seed  TEXT,
    created_at  INTEGER NOT NULL,
    updated_at  INTEGER NOT NULL,
    deleted     INTEGER NOT NULL DEFAULT 0,
    dirty       INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_note_folders_dirty ON note_folders(dirty) WHERE dirty = 1;

-- A captured highlight and its note; removing a folder leaves its notes unfiled.
CREATE TABLE notes (
    id                TEXT PRIMARY KEY,
    folder_id         TEXT REFERENCES note_folders(id) ON DELETE SET NULL,
    material_id       TEXT,
    session_id        TEXT,
    page              INTEGER,
    source_uri        TEXT,
    source_text       TEXT NOT NULL,
    title             TEXT,
    body_md           TEXT,
    tags_json         TEXT NOT NULL DEFAULT '[]',
    concept_ids_json  TEXT NOT NULL DEFAULT '[]',
    created_at        INTEGER NOT NULL,
    updated_at        INTEGER NOT NULL,
    deleted           INTEGER NOT NULL DEFAULT 0,
    dirty             INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_notes_folder ON notes(folder_id);
CREATE INDEX idx_notes_material ON notes(material_id);
CREATE INDEX idx_notes_created ON notes(created_at DESC);
CREATE INDEX idx_notes_dirty ON notes(dirty) WHERE dirty = 1;

-- Directed concept-to-concept edges of the knowledge map.
CREATE TABLE concept_links (
    id            TEXT PRIMARY KEY,
    from_concept  TEXT NOT NULL,
    to_concept    TEXT NOT NULL,
    relation      TEXT NOT NULL DEFAULT 'related',
    weight        REAL NOT NULL DEFAULT 1.0,
    source        TEXT NOT NULL DEFAULT 'note_agent',
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL,
    deleted       INTEGER NOT NULL DEFAULT 0,
    dirty         INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_concept_links_from ON concept_links(from_concept);
CREATE INDEX idx_concept_links_to ON concept_links(to_concept);
CREATE UNIQUE INDEX idx_concept_links_pair ON concept_links(from_concept, to_concept, relation);
CREATE INDEX idx_concept_links_dirty ON concept_links(dirty) WHERE dirty = 1;
)sql";

// The default fills every existing row and also applies to later inserts that name no source.
// There is no CHECK, so the database accepts other texts as well.
inline constexpr std::string_view kV0008 = R"sql(-- How a material was captured: 'system' (on-screen), 'hardcopy' (camera), 'mobile'.
-- Every older row was an on-screen capture.
ALTER TABLE materials ADD COLUMN source TEXT NOT NULL DEFAULT 'system';
)sql";

// Because the id is derived from the period and its start, computing the same range again meets
// the same primary key. A period text p with range_start 1000 gives the id 'p-1000'. The index on
// period and range_start lets one kind of reflection be read in time order.
inline constexpr std::string_view kV0009 = R"sql(-- Daily, weekly and monthly reflections; id is the period, '-' and range_start.
CREATE TABLE learner_reflections (
    id            TEXT PRIMARY KEY,
    period        TEXT NOT NULL,
    range_start   INTEGER NOT NULL,
    range_end     INTEGER NOT NULL,
    status_sig    TEXT NOT NULL,
    payload_json  TEXT NOT NULL,
    metrics_json  TEXT NOT NULL,
    computed_at   INTEGER NOT NULL,
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL,
    deleted       INTEGER NOT NULL DEFAULT 0,
    dirty         INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_learner_reflections_period ON learner_reflections(period, range_start);
CREATE INDEX idx_learner_reflections_dirty ON learner_reflections(dirty) WHERE dirty = 1;
)sql";

// The column must exist before the UPDATE fills it from the recalls. A card with live recalls at
// 100 and 250 and a tombstoned one at 300 gets 250; a card without live recalls keeps NULL, since
// MAX over no rows is NULL. The seed row has updated_at 0, older than any real write, and an empty
// weights array. A policy transition is in the pending index only while its reward is NULL and
// leaves it once the reward is stored.
inline constexpr std::string_view kV0010 = R"sql(-- FSRS-6 needs the real time since the previous review; NULL means never reviewed.
ALTER TABLE flashcards ADD COLUMN last_reviewed_at INTEGER;
UPDATE flashcards
   SET last_reviewed_at = (SELECT MAX(r.reviewed_at) FROM recalls r
                            WHERE r.flashcard_id = flashcards.id AND r.deleted = 0)
 WHERE last_reviewed_at IS NULL;

-- The learner's fitted FSRS-6 parameters: one row, 'local'.
CREATE TABLE fsrs_params (
    id                 TEXT PRIMARY KEY,
    weights_json       TEXT NOT NULL,
    desired_retention  REAL NOT NULL DEFAULT 0.9,
    fitted_at          INTEGER,
    review_count       INTEGER NOT NULL DEFAULT 0,
    log_loss           REAL,
    rmse               REAL,
    updated_at         INTEGER NOT NULL,
    deleted            INTEGER NOT NULL DEFAULT 0,
    dirty              INTEGER NOT NULL DEFAULT 1
);
-- Not dirty: sync leaves the seed row alone until something changes it.
INSERT INTO fsrs_params (id, weights_json, desired_retention, review_count, updated_at, dirty)
VALUES ('local', '[]', 0.9, 0, 0, 0);

-- Every next-action decision with its propensity; the reward arrives later.
CREATE TABLE policy_transitions (
    id              TEXT PRIMARY KEY,
    decided_at      INTEGER NOT NULL,
    state_json      TEXT NOT NULL,
    action          TEXT NOT NULL,
    retention       REAL NOT NULL DEFAULT 0.9,
    propensity      REAL NOT NULL DEFAULT 1.0,
    explored        INTEGER NOT NULL DEFAULT 0,
    policy_version  TEXT NOT NULL DEFAULT 'heuristic-v1',
    reward          REAL,
    reward_at       INTEGER,
    outcome_json    TEXT,
    created_at      INTEGER NOT NULL,
    updated_at      INTEGER NOT NULL,
    deleted         INTEGER NOT NULL DEFAULT 0,
    dirty           INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_policy_transitions_decided ON policy_transitions(decided_at);
CREATE INDEX idx_policy_transitions_pending ON policy_transitions(reward) WHERE reward IS NULL;
CREATE INDEX idx_policy_transitions_dirty ON policy_transitions(dirty) WHERE dirty = 1;

-- The reading evidence behind a generated card, at most one row per card.
CREATE TABLE card_exposure (
    id              TEXT PRIMARY KEY,
    flashcard_id    TEXT NOT NULL,
    material_id     TEXT,
    paragraph_id    TEXT,
    session_id      TEXT,
    dwell_ms        INTEGER NOT NULL DEFAULT 0,
    reread_count    INTEGER NOT NULL DEFAULT 0,
    session_pos     REAL NOT NULL DEFAULT 0.0,
    source_chars    INTEGER NOT NULL DEFAULT 0,
    capture_source  TEXT NOT NULL DEFAULT 'system',
    created_at      INTEGER NOT NULL,
    updated_at      INTEGER NOT NULL,
    deleted         INTEGER NOT NULL DEFAULT 0,
    dirty           INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX idx_card_exposure_card ON card_exposure(flashcard_id);
CREATE INDEX idx_card_exposure_dirty ON card_exposure(dirty) WHERE dirty = 1;
)sql";

// The text columns default to empty values and the outline to an empty JSON object, so a row can
// be stored before all its parts exist. source_sig has no default, so an insert has to supply it.
inline constexpr std::string_view kV0011 = R"sql(-- One structured document per material: id equals material_id.
CREATE TABLE material_documents (
    id             TEXT PRIMARY KEY,
    material_id    TEXT NOT NULL,
    title          TEXT NOT NULL DEFAULT '',
    doc_type       TEXT NOT NULL DEFAULT '',
    outline_json   TEXT NOT NULL DEFAULT '{}',
    markdown       TEXT NOT NULL DEFAULT '',
    source_sig     TEXT NOT NULL,
    segment_count  INTEGER NOT NULL DEFAULT 0,
    computed_at    INTEGER NOT NULL,
    created_at     INTEGER NOT NULL,
    updated_at     INTEGER NOT NULL,
    deleted        INTEGER NOT NULL DEFAULT 0,
    dirty          INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_material_documents_material ON material_documents(material_id);
CREATE INDEX idx_material_documents_dirty ON material_documents(dirty) WHERE dirty = 1;
)sql";

// The primary key allows one row per material. There is no foreign key, so a row can outlive its
// material; the prunable mark of migration 19 covers that case. snooze_until is 0 rather than NULL
// when nothing is snoozed, so a plain comparison with the current time works, while the two
// nullable times stay NULL until the event first happens.
inline constexpr std::string_view kV0012 = R"sql(-- Device-local: the learner's answers about materials read but never learned.
CREATE TABLE recall_backlog (
    material_id       TEXT PRIMARY KEY,
    defer_count       INTEGER NOT NULL DEFAULT 0,
    last_deferred_at  INTEGER,
    last_nudged_at    INTEGER,
    snooze_until      INTEGER NOT NULL DEFAULT 0,
    muted             INTEGER NOT NULL DEFAULT 0,
    created_at        INTEGER NOT NULL,
    updated_at        INTEGER NOT NULL
);
CREATE INDEX idx_recall_backlog_snooze ON recall_backlog(snooze_until);
)sql";

// Leading with material_id lets the index serve look-ups by material alone as well as by material
// and hash. It is not unique, so the database itself does not refuse a repeated hash.
inline constexpr std::string_view kV0013 = R"sql(-- The per-material duplicate look-up of every captured paragraph.
CREATE INDEX IF NOT EXISTS idx_paragraphs_material_hash ON paragraph_snapshots(material_id, hash);
)sql";

// SQLite uses a partial index only when the query's own WHERE implies the index's condition, so a
// list has to keep its deleted = 0 term or it falls back to scanning and sorting. The ascending
// order is no obstacle to newest-first lists: the index is read from its end. With LIMIT 50, such
// a read stops after 50 entries.
inline constexpr std::string_view kV0014 = R"sql(-- Each list of the main window reads its live rows in the order of one of these, instead of
-- sorting the whole table.
CREATE INDEX idx_recalls_reviewed_live ON recalls(reviewed_at) WHERE deleted = 0;
CREATE INDEX idx_flashcards_created_live ON flashcards(created_at) WHERE deleted = 0;
CREATE INDEX idx_metrics_completed_live ON assessment_metrics(completed_at) WHERE deleted = 0;
CREATE INDEX idx_assessments_created_live ON assessments(created_at) WHERE deleted = 0;
CREATE INDEX idx_materials_updated_live ON materials(updated_at) WHERE deleted = 0;
CREATE INDEX idx_concept_links_weight_live ON concept_links(weight) WHERE deleted = 0;
-- The recent sessions in order, and the streak's seek for the newest live session before a day
-- (with the recalls' index above for the newest review).
CREATE INDEX idx_sessions_started_live ON sessions(started_at) WHERE deleted = 0;
)sql";

}  // namespace tess::database::detail
