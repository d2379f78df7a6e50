// The schema of the local database file, as ordered migrations. Their texts are part of
// every file's history (each history row carries a checksum of its migration's text): once
// released, a migration's text never changes; a new change of the schema is a new migration.

#include <array>

#include "database/migrate.hpp"

namespace tess::database {

namespace {

constexpr std::string_view kV0001 = R"sql(PRAGMA foreign_keys = ON;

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

constexpr std::string_view kV0002 = R"sql(-- Scheduling moves from SM-2 to FSRS; ease and repetitions stay for existing rows.
ALTER TABLE flashcards ADD COLUMN stability REAL NOT NULL DEFAULT 1.0;
ALTER TABLE flashcards ADD COLUMN difficulty REAL NOT NULL DEFAULT 5.0;
)sql";

constexpr std::string_view kV0003 = R"sql(-- Nullable, so graded attempts stored before keep their rows valid.
ALTER TABLE assessment_metrics ADD COLUMN report_json TEXT;
ALTER TABLE assessment_metrics ADD COLUMN answers_json TEXT;
)sql";

constexpr std::string_view kV0004 = R"sql(-- Cards without a clear source paragraph keep NULL and open the whole material.
ALTER TABLE flashcards ADD COLUMN paragraph_id TEXT;
CREATE INDEX IF NOT EXISTS idx_flashcards_paragraph ON flashcards(paragraph_id);
)sql";

constexpr std::string_view kV0005 = R"sql(-- One chart per material: id equals material_id, so sync stays idempotent.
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

constexpr std::string_view kV0006 = R"sql(-- Device-local bookkeeping that is not user content ('last_user'); the local wipe keeps it.
CREATE TABLE app_meta (
    key    TEXT PRIMARY KEY,
    value  TEXT
);
)sql";

constexpr std::string_view kV0007 = R"sql(-- Agent-named folders of notes, flat.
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

constexpr std::string_view kV0008 = R"sql(-- How a material was captured: 'system' (on-screen), 'hardcopy' (camera), 'mobile'.
-- Every older row was an on-screen capture.
ALTER TABLE materials ADD COLUMN source TEXT NOT NULL DEFAULT 'system';
)sql";

constexpr std::string_view kV0009 = R"sql(-- Daily, weekly and monthly reflections; id is the period, '-' and range_start.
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

constexpr std::string_view kV0010 = R"sql(-- FSRS-6 needs the real time since the previous review; NULL means never reviewed.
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

constexpr std::string_view kV0011 = R"sql(-- One structured document per material: id equals material_id.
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

constexpr std::string_view kV0012 = R"sql(-- Device-local: the learner's answers about materials read but never learned.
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

constexpr std::string_view kV0013 = R"sql(-- The per-material duplicate look-up of every captured paragraph.
CREATE INDEX IF NOT EXISTS idx_paragraphs_material_hash ON paragraph_snapshots(material_id, hash);
)sql";

constexpr std::string_view kV0014 = R"sql(-- Each list of the main window reads its live rows in the order of one of these, instead of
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

// Kept by triggers rather than by each writer: the pages, the capture paths and sync's pull all
// write these tables, and a trigger runs in the statement that made the change, so the totals
// can never be committed apart from it.
constexpr std::string_view kV0015 = R"sql(-- Device-local: what the backlog reads instead of every live paragraph's text. One row per
-- material and reading session that has live paragraphs of the material, and one row of totals
-- per material; the triggers below keep both current. No column is NOT NULL beyond the keys:
-- derived figures must never refuse a learner's write.
CREATE TABLE material_reading (
    material_id      TEXT NOT NULL,
    session_id       TEXT NOT NULL,
    paragraph_count  INTEGER,
    captured_chars   INTEGER,
    first_read_at    INTEGER,
    last_read_at     INTEGER,
    -- the session's open time while the session is live, else 0
    read_ms          INTEGER,
    PRIMARY KEY (material_id, session_id)
) WITHOUT ROWID;
CREATE INDEX idx_material_reading_session ON material_reading(session_id);

CREATE TABLE material_totals (
    material_id      TEXT NOT NULL PRIMARY KEY,
    paragraph_count  INTEGER NOT NULL DEFAULT 0,
    captured_chars   INTEGER NOT NULL DEFAULT 0,
    session_count    INTEGER NOT NULL DEFAULT 0,
    first_read_at    INTEGER,
    last_read_at     INTEGER,
    read_ms          INTEGER NOT NULL DEFAULT 0,
    -- live flashcards that name the material
    card_count       INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;

-- The figures of the rows already stored.
INSERT INTO material_reading (material_id, session_id, paragraph_count, captured_chars, first_read_at,
                              last_read_at, read_ms)
SELECT p.material_id, p.session_id, COUNT(*), SUM(LENGTH(p.text)), MIN(p.captured_at), MAX(p.captured_at),
       COALESCE((SELECT MAX(0, COALESCE(s.ended_at, s.started_at) - s.started_at) FROM sessions s
                  WHERE s.id = p.session_id AND s.deleted = 0), 0)
  FROM paragraph_snapshots p
 WHERE p.deleted = 0 AND p.material_id IS NOT NULL
 GROUP BY p.material_id, p.session_id;

INSERT INTO material_totals (material_id, paragraph_count, captured_chars, session_count, first_read_at,
                             last_read_at, read_ms)
SELECT material_id, SUM(paragraph_count), SUM(captured_chars), COUNT(*), MIN(first_read_at), MAX(last_read_at),
       SUM(read_ms)
  FROM material_reading
 GROUP BY material_id;

INSERT INTO material_totals (material_id, card_count)
SELECT material_id, COUNT(*) FROM flashcards WHERE deleted = 0 AND material_id IS NOT NULL GROUP BY material_id
    ON CONFLICT(material_id) DO UPDATE SET card_count = excluded.card_count;

-- Every change of the figures passes through two views: a live paragraph of a material coming
-- in (sign 1) or going out (sign -1), and the open time a session now gives each material read
-- in it. Their INSTEAD OF triggers hold the arithmetic once; the tables' triggers only say what
-- changed.
CREATE VIEW material_reading_change (sign, material_id, session_id, chars, captured_at) AS
SELECT 0, NULL, NULL, 0, 0 WHERE 0;

CREATE TRIGGER material_reading_add INSTEAD OF INSERT ON material_reading_change
WHEN NEW.sign > 0
BEGIN
    INSERT INTO material_totals (material_id, paragraph_count, captured_chars, session_count, first_read_at,
                                 last_read_at, read_ms)
    SELECT NEW.material_id, 1, NEW.chars, 1, NEW.captured_at, NEW.captured_at,
           COALESCE((SELECT MAX(0, COALESCE(s.ended_at, s.started_at) - s.started_at) FROM sessions s
                      WHERE s.id = NEW.session_id AND s.deleted = 0), 0)
     WHERE true
        ON CONFLICT(material_id) DO UPDATE SET
           paragraph_count = paragraph_count + 1,
           captured_chars = captured_chars + excluded.captured_chars,
           first_read_at = CASE WHEN first_read_at IS NULL OR excluded.first_read_at < first_read_at
                                THEN excluded.first_read_at ELSE first_read_at END,
           last_read_at = CASE WHEN last_read_at IS NULL OR excluded.last_read_at > last_read_at
                               THEN excluded.last_read_at ELSE last_read_at END,
           session_count = session_count + (NOT EXISTS (SELECT 1 FROM material_reading r
                                                         WHERE r.material_id = NEW.material_id
                                                           AND r.session_id = NEW.session_id)),
           read_ms = read_ms + CASE WHEN EXISTS (SELECT 1 FROM material_reading r
                                                  WHERE r.material_id = NEW.material_id
                                                    AND r.session_id = NEW.session_id)
                                    THEN 0 ELSE excluded.read_ms END;
    INSERT INTO material_reading (material_id, session_id, paragraph_count, captured_chars, first_read_at,
                                  last_read_at, read_ms)
    SELECT NEW.material_id, NEW.session_id, 1, NEW.chars, NEW.captured_at, NEW.captured_at,
           COALESCE((SELECT MAX(0, COALESCE(s.ended_at, s.started_at) - s.started_at) FROM sessions s
                      WHERE s.id = NEW.session_id AND s.deleted = 0), 0)
     WHERE true
        ON CONFLICT(material_id, session_id) DO UPDATE SET
           paragraph_count = paragraph_count + 1,
           captured_chars = captured_chars + excluded.captured_chars,
           first_read_at = CASE WHEN first_read_at IS NULL OR excluded.first_read_at < first_read_at
                                THEN excluded.first_read_at ELSE first_read_at END,
           last_read_at = CASE WHEN last_read_at IS NULL OR excluded.last_read_at > last_read_at
                               THEN excluded.last_read_at ELSE last_read_at END;
END;

-- The paragraph is no longer in the table (or no longer live there) when this runs, so the seeks
-- for a new first or last capture find the ones that are left.
CREATE TRIGGER material_reading_remove INSTEAD OF INSERT ON material_reading_change
WHEN NEW.sign < 0
BEGIN
    UPDATE material_reading
       SET paragraph_count = paragraph_count - 1, captured_chars = captured_chars - NEW.chars
     WHERE material_id = NEW.material_id AND session_id = NEW.session_id;
    UPDATE material_totals
       SET session_count = session_count - 1,
           read_ms = read_ms - COALESCE((SELECT r.read_ms FROM material_reading r
                                          WHERE r.material_id = NEW.material_id AND r.session_id = NEW.session_id), 0)
     WHERE material_id = NEW.material_id
       AND EXISTS (SELECT 1 FROM material_reading r WHERE r.material_id = NEW.material_id
                      AND r.session_id = NEW.session_id AND r.paragraph_count <= 0);
    DELETE FROM material_reading
     WHERE material_id = NEW.material_id AND session_id = NEW.session_id AND paragraph_count <= 0;
    UPDATE material_reading
       SET first_read_at = COALESCE((SELECT MIN(p.captured_at) FROM paragraph_snapshots p
                                      WHERE p.session_id = NEW.session_id AND p.material_id = NEW.material_id
                                        AND p.deleted = 0), first_read_at),
           last_read_at = COALESCE((SELECT MAX(p.captured_at) FROM paragraph_snapshots p
                                     WHERE p.session_id = NEW.session_id AND p.material_id = NEW.material_id
                                       AND p.deleted = 0), last_read_at)
     WHERE material_id = NEW.material_id AND session_id = NEW.session_id
       AND (first_read_at = NEW.captured_at OR last_read_at = NEW.captured_at);
    UPDATE material_totals
       SET paragraph_count = paragraph_count - 1, captured_chars = captured_chars - NEW.chars
     WHERE material_id = NEW.material_id;
    UPDATE material_totals
       SET first_read_at = (SELECT MIN(r.first_read_at) FROM material_reading r WHERE r.material_id = NEW.material_id),
           last_read_at = (SELECT MAX(r.last_read_at) FROM material_reading r WHERE r.material_id = NEW.material_id)
     WHERE material_id = NEW.material_id
       AND (first_read_at = NEW.captured_at OR last_read_at = NEW.captured_at);
END;

CREATE VIEW session_read_change (session_id, read_ms) AS SELECT NULL, 0 WHERE 0;

-- Each reading row holds the time its session added, so the change replaces exactly that.
CREATE TRIGGER session_read_set INSTEAD OF INSERT ON session_read_change
BEGIN
    UPDATE material_totals
       SET read_ms = read_ms + NEW.read_ms
                   - COALESCE((SELECT r.read_ms FROM material_reading r
                                WHERE r.material_id = material_totals.material_id AND r.session_id = NEW.session_id), 0)
     WHERE material_id IN (SELECT material_id FROM material_reading WHERE session_id = NEW.session_id);
    UPDATE material_reading SET read_ms = NEW.read_ms WHERE session_id = NEW.session_id;
END;

-- A live paragraph of a material (deleted = 0, material_id set) counts: captured, it comes in;
-- tombstoned, removed, moved or corrected, its old figures go out and its new ones come in.
CREATE TRIGGER paragraph_totals_insert AFTER INSERT ON paragraph_snapshots
WHEN NEW.deleted = 0 AND NEW.material_id IS NOT NULL
BEGIN
    INSERT INTO material_reading_change
    VALUES (1, NEW.material_id, NEW.session_id, LENGTH(NEW.text), NEW.captured_at);
END;

CREATE TRIGGER paragraph_totals_delete AFTER DELETE ON paragraph_snapshots
WHEN OLD.deleted = 0 AND OLD.material_id IS NOT NULL
BEGIN
    INSERT INTO material_reading_change
    VALUES (-1, OLD.material_id, OLD.session_id, LENGTH(OLD.text), OLD.captured_at);
END;

CREATE TRIGGER paragraph_totals_update
AFTER UPDATE OF deleted, material_id, session_id, text, captured_at ON paragraph_snapshots
WHEN ((OLD.deleted = 0 AND OLD.material_id IS NOT NULL) OR (NEW.deleted = 0 AND NEW.material_id IS NOT NULL))
 AND (OLD.deleted IS NOT NEW.deleted OR OLD.material_id IS NOT NEW.material_id
      OR OLD.session_id IS NOT NEW.session_id OR OLD.captured_at IS NOT NEW.captured_at
      OR LENGTH(OLD.text) IS NOT LENGTH(NEW.text))
BEGIN
    INSERT INTO material_reading_change
    SELECT -1, OLD.material_id, OLD.session_id, LENGTH(OLD.text), OLD.captured_at
     WHERE OLD.deleted = 0 AND OLD.material_id IS NOT NULL;
    INSERT INTO material_reading_change
    SELECT 1, NEW.material_id, NEW.session_id, LENGTH(NEW.text), NEW.captured_at
     WHERE NEW.deleted = 0 AND NEW.material_id IS NOT NULL;
END;

-- A session's open time counts for every material read in it while the session is live.
CREATE TRIGGER session_totals_insert AFTER INSERT ON sessions
BEGIN
    INSERT INTO session_read_change
    VALUES (NEW.id, CASE WHEN NEW.deleted = 0
                         THEN MAX(0, COALESCE(NEW.ended_at, NEW.started_at) - NEW.started_at) ELSE 0 END);
END;

CREATE TRIGGER session_totals_update AFTER UPDATE OF id, started_at, ended_at, deleted ON sessions
WHEN OLD.id IS NOT NEW.id OR OLD.started_at IS NOT NEW.started_at OR OLD.ended_at IS NOT NEW.ended_at
  OR OLD.deleted IS NOT NEW.deleted
BEGIN
    INSERT INTO session_read_change SELECT OLD.id, 0 WHERE OLD.id IS NOT NEW.id;
    INSERT INTO session_read_change
    VALUES (NEW.id, CASE WHEN NEW.deleted = 0
                         THEN MAX(0, COALESCE(NEW.ended_at, NEW.started_at) - NEW.started_at) ELSE 0 END);
END;

CREATE TRIGGER session_totals_delete AFTER DELETE ON sessions
BEGIN
    INSERT INTO session_read_change VALUES (OLD.id, 0);
END;

-- A live card of a material takes the material out of the backlog.
CREATE TRIGGER card_totals_insert AFTER INSERT ON flashcards
WHEN NEW.deleted = 0 AND NEW.material_id IS NOT NULL
BEGIN
    INSERT INTO material_totals (material_id, card_count) VALUES (NEW.material_id, 1)
        ON CONFLICT(material_id) DO UPDATE SET card_count = card_count + 1;
END;

CREATE TRIGGER card_totals_update AFTER UPDATE OF material_id, deleted ON flashcards
WHEN OLD.material_id IS NOT NEW.material_id OR OLD.deleted IS NOT NEW.deleted
BEGIN
    UPDATE material_totals SET card_count = card_count - 1 WHERE material_id = OLD.material_id AND OLD.deleted = 0;
    INSERT INTO material_totals (material_id, card_count)
    SELECT NEW.material_id, 1 WHERE NEW.deleted = 0 AND NEW.material_id IS NOT NULL
        ON CONFLICT(material_id) DO UPDATE SET card_count = card_count + 1;
END;

CREATE TRIGGER card_totals_delete AFTER DELETE ON flashcards
WHEN OLD.deleted = 0 AND OLD.material_id IS NOT NULL
BEGIN
    UPDATE material_totals SET card_count = card_count - 1 WHERE material_id = OLD.material_id;
END;
)sql";

constexpr std::string_view kV0016 = R"sql(-- A material's document view reads its live paragraphs in document order (page, then capture
-- time): one capture source (a site read for years) holds many thousands of them.
CREATE INDEX idx_paragraphs_material_order ON paragraph_snapshots(material_id, page, captured_at) WHERE deleted = 0;
)sql";

constexpr std::string_view kV0017 = R"sql(-- Device-local: pulled rows whose parent row has not been pulled yet, kept until it arrives.
CREATE TABLE sync_deferred_rows (
    table_name  TEXT NOT NULL,
    id          TEXT NOT NULL,
    updated_at  INTEGER NOT NULL,
    row_json    TEXT NOT NULL,
    kept_at     INTEGER NOT NULL,
    PRIMARY KEY (table_name, id)
);

-- What the replay of a parked request needs beyond its body (a note's state when it was parked).
ALTER TABLE ai_request_queue ADD COLUMN context_json TEXT;
)sql";

// The backlog lists and counts its materials from their totals alone: each totals row carries what
// the listing shows of its material and whether the material is live, so no material is looked
// up per entry, and a partial index holds the backlog's members with all of it.
constexpr std::string_view kV0018 = R"sql(-- Beside each material's totals: whether the material is stored and not deleted, and its title,
-- kind and capture source, kept by the triggers below. Nullable like the figures: a material that
-- has not arrived yet (a paragraph pulled before it) reads as not live.
ALTER TABLE material_totals ADD COLUMN live INTEGER DEFAULT 0;
ALTER TABLE material_totals ADD COLUMN title TEXT;
ALTER TABLE material_totals ADD COLUMN kind TEXT;
ALTER TABLE material_totals ADD COLUMN source TEXT;

UPDATE material_totals
   SET (live, title, kind, source) = (SELECT m.deleted = 0, m.title, m.kind, m.source FROM materials m
                                       WHERE m.id = material_totals.material_id)
 WHERE material_id IN (SELECT id FROM materials);

-- A totals row comes with a material's first live paragraph or card: it starts from the material
-- as it is stored then.
CREATE TRIGGER material_totals_listing_born AFTER INSERT ON material_totals
BEGIN
    UPDATE material_totals
       SET (live, title, kind, source) = (SELECT m.deleted = 0, m.title, m.kind, m.source FROM materials m
                                           WHERE m.id = NEW.material_id)
     WHERE material_id = NEW.material_id AND EXISTS (SELECT 1 FROM materials m WHERE m.id = NEW.material_id);
END;

-- Then it follows the material: captured or pulled, renamed, tombstoned or revived, removed.
CREATE TRIGGER material_listing_insert AFTER INSERT ON materials
BEGIN
    UPDATE material_totals SET live = NEW.deleted = 0, title = NEW.title, kind = NEW.kind, source = NEW.source
     WHERE material_id = NEW.id;
END;

CREATE TRIGGER material_listing_update AFTER UPDATE OF id, title, kind, source, deleted ON materials
BEGIN
    UPDATE material_totals SET live = 0 WHERE material_id = OLD.id AND OLD.id IS NOT NEW.id;
    UPDATE material_totals SET live = NEW.deleted = 0, title = NEW.title, kind = NEW.kind, source = NEW.source
     WHERE material_id = NEW.id;
END;

CREATE TRIGGER material_listing_delete AFTER DELETE ON materials
BEGIN
    UPDATE material_totals SET live = 0 WHERE material_id = OLD.id;
END;

-- The backlog's members (live materials with live paragraphs and no live card) in material id
-- order, with everything the listing and the count read of them: both are one pass over this
-- index alone. The terms of its WHERE are among its columns, so the reads need no table row.
CREATE INDEX idx_material_totals_backlog
    ON material_totals(material_id, live, card_count, paragraph_count, captured_chars, last_read_at,
                       first_read_at, session_count, read_ms, title, kind, source)
 WHERE live = 1 AND card_count = 0 AND paragraph_count > 0;
)sql";

constexpr std::array<Migration, 18> kMigrations{{
    {1, "init", kV0001},
    {2, "fsrs", kV0002},
    {3, "assessment_review", kV0003},
    {4, "paragraph_refs", kV0004},
    {5, "kwl_charts", kV0005},
    {6, "app_meta", kV0006},
    {7, "notes", kV0007},
    {8, "material_source", kV0008},
    {9, "learner_reflections", kV0009},
    {10, "fsrs6_and_policy", kV0010},
    {11, "material_documents", kV0011},
    {12, "recall_backlog", kV0012},
    {13, "paragraph_material_hash", kV0013},
    {14, "list_order_indexes", kV0014},
    {15, "backlog_totals", kV0015},
    {16, "paragraph_document_order", kV0016},
    {17, "sync_deferred_rows", kV0017},
    {18, "backlog_listing", kV0018},
}};

}  // namespace

std::span<const Migration> schema_migrations() { return kMigrations; }

}  // namespace tess::database
