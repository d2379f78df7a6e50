#pragma once
// Migration 15 of the local database file: the per-material totals of the backlog and the
// triggers that keep them.

#include <string_view>

namespace tess::database::detail {

// Kept by triggers rather than by each writer: the pages, the capture paths and sync's pull all
// write these tables, and a trigger runs in the statement that made the change, so the totals
// can never be committed apart from it.
inline constexpr std::string_view kV0015 = R"sql(-- Device-local: what the backlog reads instead of every live paragraph's text. One row per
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

}  // namespace tess::database::detail
