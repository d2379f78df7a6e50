/*
 * Adds the liveness check and the commands for reading sessions, captured paragraphs and
 * materials, all synchronous. Sessions and materials are two ways into the same paragraph
 * snapshots. Correcting or deleting a snapshot changes what the next document rebuild works from,
 * while the cached document stays as it was until then.
 */
#include "commands/content.hpp"
#include "commands/ping.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

// Most entries name their functions through the using directive; the name string is what the
// command is registered under, so the two can change independently.
void add_session_commands(std::vector<CommandDef>& t) {
  using namespace commands;
  t.push_back(command<&commands::ping>("ping", Mode::Sync, {"name"}));
  t.push_back(command<&db_get_recent_sessions>("db_get_recent_sessions", Mode::Sync, {"limit"}));
  // With 120 sessions and a `limit` of 50, the list yields at most 50 rows while this still
  // reports 120.
  t.push_back(command<&db_count_sessions>(
      "db_count_sessions", Mode::Sync, {},
      " Lifetime count of reading sessions. Separate from `db_get_recent_sessions`\n so the Home stat isn't limited "
      "by that call's page size."));
  t.push_back(command<&db_save_paragraph>("db_save_paragraph", Mode::Sync, {"paragraph"}));
  t.push_back(command<&db_get_session_paragraphs>("db_get_session_paragraphs", Mode::Sync, {"session_id", "limit"}));
  t.push_back(command<&db_get_materials>(
      "db_get_materials", Mode::Sync, {"limit"},
      " All captured materials, most recent first. Powers the assessment material\n picker and flashcard source "
      "references."));
  t.push_back(command<&db_get_material_paragraphs>(
      "db_get_material_paragraphs", Mode::Sync, {"material_id", "limit"},
      " Captured paragraph snapshots for a given material, in document order."));
  // Save corrections before calling `ai_structure_document`, which sends the snapshots as they
  // stand at that moment. A document built earlier keeps the old wording until it is rebuilt.
  t.push_back(command<&db_update_paragraph>(
      "db_update_paragraph", Mode::Sync, {"paragraph_id", "text"},
      " Correct a captured paragraph snapshot's text (M17).\n\n Capture is lossy, so the material's document view "
      "lets the learner fix a\n segment inline. The corrected text is what later document rebuilds — and any\n "
      "flashcards generated from the passage — are grounded in."));
  t.push_back(command<&db_delete_paragraph>(
      "db_delete_paragraph", Mode::Sync, {"paragraph_id"},
      " Soft-delete a captured paragraph snapshot so it drops out of the material's\n segments (and out of the next "
      "document rebuild)."));
  // Reads the cache and starts no generation, so a missing document is a normal answer and not an
  // error.
  t.push_back(command<&db_get_material_document>(
      "db_get_material_document", Mode::Sync, {"material_id"},
      " The cached structured document for a material, if one has been built (M17).\n Returns `None` when the "
      "learner has not generated one yet, which is what the\n Materials page uses to offer generation."));
  // Only useful for a material whose source is a file or a URL; a physical book has nothing for
  // the OS to open.
  t.push_back(command<&db_open_material_source>(
      "db_open_material_source", Mode::Sync, {"material_id"},
      " Open a material's source document (file path or URL) with the OS default\n handler so the user can jump "
      "straight back to the reference passage."));
  t.push_back(command<&db_rename_material>("db_rename_material", Mode::Sync, {"material_id", "title"},
                                           " Rename a material's display title. Marks it dirty for sync."));
  // The new material's id is what `scan_start` takes as `material_id`, so for a book this call
  // comes before the scan.
  t.push_back(command<&db_create_material>(
      "db_create_material", Mode::Sync, {"title", "source"},
      " Create a user-authored material (e.g. a physical book) with an explicit\n capture `source` — defaults to "
      "`hardcopy`. Used by the Materials page so a\n learner can choose a material before scanning a physical book."));
  // The deletion has to reach the dependent rows as well: a flashcard left alive would keep coming
  // due for a material that is gone. A new kind of data attached to materials needs the same
  // treatment.
  t.push_back(command<&db_delete_material>(
      "db_delete_material", Mode::Sync, {"material_id"},
      " Soft-delete a material and everything attached to it — captured paragraphs,\n flashcards (with their "
      "recalls and exposure rows), assessments (with their\n metrics), KWL chart, structured document, notes, and "
      "backlog state."));
}

}  // namespace tess::contract
