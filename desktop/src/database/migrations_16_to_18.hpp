#pragma once
// Migrations 16 to 18 of the local database file: the document order of paragraphs, the rows
// deferred by sync and the backlog listing's columns of the totals.

#include <string_view>

namespace tess::database::detail {

inline constexpr std::string_view kV0016 = R"sql(-- A material's document view reads its live paragraphs in document order (page, then capture
-- time): one capture source (a site read for years) holds many thousands of them.
CREATE INDEX idx_paragraphs_material_order ON paragraph_snapshots(material_id, page, captured_at) WHERE deleted = 0;
)sql";

inline constexpr std::string_view kV0017 = R"sql(-- Device-local: pulled rows whose parent row has not been pulled yet, kept until it arrives.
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
inline constexpr std::string_view kV0018 = R"sql(-- Beside each material's totals: whether the material is stored and not deleted, and its title,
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

}  // namespace tess::database::detail
