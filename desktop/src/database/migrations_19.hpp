#pragma once
// Migration 19 of the local database file: the learner's answers about a material carry whether
// the next listing is to drop them, kept by the writes that change it.

#include <string_view>

namespace tess::database::detail {

// A row of recall_backlog is dropped by the next listing when its material is missing or deleted,
// or a live card names it. Whether that holds changes only with a write of the row itself, of its
// material or of a card of its material; each such write sets the mark of the rows it touches from
// what is then stored, so the mark always says what a look-up of the row's material and cards
// would say. The listing then finds the marked rows through an index of them alone, instead of
// looking up the material and the cards of every row it keeps.
inline constexpr std::string_view kV0019 = R"sql(-- Device-local, as the table: 1 when the next listing drops the row.
ALTER TABLE recall_backlog ADD COLUMN prunable INTEGER NOT NULL DEFAULT 0;

UPDATE recall_backlog
   SET prunable = NOT EXISTS (SELECT 1 FROM materials m WHERE m.id = recall_backlog.material_id AND m.deleted = 0)
                  OR EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = recall_backlog.material_id
                                AND f.deleted = 0);

CREATE INDEX idx_recall_backlog_prunable ON recall_backlog(material_id) WHERE prunable = 1;

-- The mark of a row as its material and cards stand when it is written.
CREATE TRIGGER backlog_prunable_insert AFTER INSERT ON recall_backlog
BEGIN
    UPDATE recall_backlog
       SET prunable = NOT EXISTS (SELECT 1 FROM materials m WHERE m.id = NEW.material_id AND m.deleted = 0)
                      OR EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = NEW.material_id AND f.deleted = 0)
     WHERE material_id = NEW.material_id;
END;

CREATE TRIGGER backlog_prunable_moved AFTER UPDATE OF material_id ON recall_backlog
WHEN OLD.material_id IS NOT NEW.material_id
BEGIN
    UPDATE recall_backlog
       SET prunable = NOT EXISTS (SELECT 1 FROM materials m WHERE m.id = NEW.material_id AND m.deleted = 0)
                      OR EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = NEW.material_id AND f.deleted = 0)
     WHERE material_id = NEW.material_id;
END;

-- A material captured or pulled, tombstoned or revived, renamed to another id, removed.
CREATE TRIGGER backlog_prunable_material_insert AFTER INSERT ON materials
BEGIN
    UPDATE recall_backlog
       SET prunable = NOT EXISTS (SELECT 1 FROM materials m WHERE m.id = NEW.id AND m.deleted = 0)
                      OR EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = NEW.id AND f.deleted = 0)
     WHERE material_id = NEW.id;
END;

CREATE TRIGGER backlog_prunable_material_update AFTER UPDATE OF id, deleted ON materials
WHEN OLD.id IS NOT NEW.id OR OLD.deleted IS NOT NEW.deleted
BEGIN
    UPDATE recall_backlog
       SET prunable = NOT EXISTS (SELECT 1 FROM materials m WHERE m.id = recall_backlog.material_id AND m.deleted = 0)
                      OR EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = recall_backlog.material_id
                                    AND f.deleted = 0)
     WHERE material_id IN (OLD.id, NEW.id);
END;

CREATE TRIGGER backlog_prunable_material_delete AFTER DELETE ON materials
BEGIN
    UPDATE recall_backlog
       SET prunable = NOT EXISTS (SELECT 1 FROM materials m WHERE m.id = OLD.id AND m.deleted = 0)
                      OR EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = OLD.id AND f.deleted = 0)
     WHERE material_id = OLD.id;
END;

-- A live card made, tombstoned or revived, moved to another material, removed.
CREATE TRIGGER backlog_prunable_card_insert AFTER INSERT ON flashcards
WHEN NEW.deleted = 0 AND NEW.material_id IS NOT NULL
BEGIN
    UPDATE recall_backlog SET prunable = 1 WHERE material_id = NEW.material_id;
END;

CREATE TRIGGER backlog_prunable_card_update AFTER UPDATE OF material_id, deleted ON flashcards
WHEN OLD.material_id IS NOT NEW.material_id OR OLD.deleted IS NOT NEW.deleted
BEGIN
    UPDATE recall_backlog
       SET prunable = NOT EXISTS (SELECT 1 FROM materials m WHERE m.id = recall_backlog.material_id AND m.deleted = 0)
                      OR EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = recall_backlog.material_id
                                    AND f.deleted = 0)
     WHERE material_id IN (OLD.material_id, NEW.material_id);
END;

CREATE TRIGGER backlog_prunable_card_delete AFTER DELETE ON flashcards
WHEN OLD.deleted = 0 AND OLD.material_id IS NOT NULL
BEGIN
    UPDATE recall_backlog
       SET prunable = NOT EXISTS (SELECT 1 FROM materials m WHERE m.id = OLD.material_id AND m.deleted = 0)
                      OR EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = OLD.material_id AND f.deleted = 0)
     WHERE material_id = OLD.material_id;
END;
)sql";

}  // namespace tess::database::detail
