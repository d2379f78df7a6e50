/*
 * Adds the commands for opening external links, exporting reflections and working with notes,
 * their folders and concept links. A note starts as a captured selection or a manual save and is
 * stored at once; AI enrichment is a later, separate command. Edits and deletions are made locally
 * and reach the backend through sync.
 */
#include "commands/content.hpp"
#include "commands/note_capture.hpp"
#include "commands/reflection_export.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

// The using directive lets the entries name their functions without the `commands::` prefix. It
// ends with this function and does not leak into the rest of the namespace.
void add_note_commands(std::vector<CommandDef>& t) {
  using namespace commands;
  t.push_back(command<&open_external_url>(
      "open_external_url", Mode::Sync, {"url"},
      " Open an external http(s) URL in the user's default browser. Backs the\n reflection material reference links "
      "(materials read from the screen/web)."));
  // `open_after` chooses between opening the file and revealing it in the file manager; the file
  // is written in both cases and its path returned.
  t.push_back(command<&reflection_export>(
      "reflection_export", Mode::Sync, {"filename", "contents", "open_after"},
      " Write a reflection export (Markdown or printable HTML) to the user's\n Downloads directory. When "
      "`open_after` is true the file is opened with the\n default app \u2014 an HTML export opens in the browser, "
      "ready to Save as PDF;\n otherwise it is revealed in the file manager. Returns the saved path."));
  // Depends on the selection at the moment of the call, so anything that moves focus or clears the
  // selection first makes it fail. The note is stored before enrichment and survives if that step
  // never runs.
  t.push_back(command<&note_capture_selection>(
      "note_capture_selection", Mode::Sync, {},
      " Capture the focused document's current text selection as a note (M14).\n\n Reads the live accessibility "
      "selection; when none is present, returns an\n error so the caller can prompt the user to select text "
      "first. Resolves\n material / source / page from the current reading state, persists the note\n (dirty) "
      "and emits `note:captured`. Enrichment is a separate step."));
  // Leaving `folder_id` out means no filter at all, which is not the same as asking for the notes
  // that have no folder.
  t.push_back(command<&db_get_notes>("db_get_notes", Mode::Sync, {"folder_id", "limit"},
                                     " Notes, newest first. `folder_id` filters to a single folder when provided."));
  t.push_back(command<&db_get_note_folders>("db_get_note_folders", Mode::Sync, {},
                                            " All note folders (agent-named groups), alphabetical."));
  t.push_back(command<&db_get_concept_links>("db_get_concept_links", Mode::Sync, {"limit"},
                                             " Agent-derived concept↔concept links for the unified knowledge map."));
  t.push_back(command<&db_save_note>(
      "db_save_note", Mode::Sync, {"input"},
      " Manually save a note (e.g. from a paragraph the user picked, not the live\n selection). Enrichment is a "
      "separate step."));
  t.push_back(command<&db_update_note>("db_update_note", Mode::Sync, {"id", "title", "body_md"},
                                       " Persist a user edit of a note's title + markdown body."));
  // Null has a meaning of its own here: it takes the note out of its folder, whereas in
  // `db_get_notes` a missing `folder_id` widens the result.
  t.push_back(command<&db_move_note>("db_move_note", Mode::Sync, {"id", "folder_id"},
                                     " Move a note to a folder (or unfile it with a null `folder_id`)."));
  t.push_back(command<&db_delete_note>("db_delete_note", Mode::Sync, {"id"},
                                       " Soft-delete a note (tombstoned + synced on next push)."));
  // Names act as keys: asking for the same name twice gives back the existing folder instead of a
  // second one, so the caller need not check first.
  t.push_back(command<&db_create_note_folder>("db_create_note_folder", Mode::Sync, {"name"},
                                              " Create (or reuse) a folder by name, for manual organisation."));
  // Notes refer to a folder by id, so a new name does not require touching them.
  t.push_back(command<&db_rename_note_folder>("db_rename_note_folder", Mode::Sync, {"id", "name"},
                                              " Rename a folder. Marks it dirty for sync."));
  t.push_back(command<&db_delete_note_folder>(
      "db_delete_note_folder", Mode::Sync, {"id"},
      " Soft-delete a folder; its notes are unfiled on the next read (FK SET NULL)."));
}

}  // namespace tess::contract
