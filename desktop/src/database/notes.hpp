#pragma once
// Notes, their flat folders and the concept links of the knowledge map.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/clock.hpp"
#include "database/content_records.hpp"
#include "database/database.hpp"
#include "database/records.hpp"

namespace tess::database {

struct NotesRepo {
  // Inserts the note (no folder, no title or body yet) and answers it as stored.
  static Result<Note> insert_highlight(const Database& db, const NewNote& note,
                                       const config::Clock& clock = config::system_clock());
  // By id, tombstoned or not.
  static Result<std::optional<Note>> get_note(const Database& db, std::string_view id);
  // Live notes, newest first; only those of `folder_id` when it is given.
  static Result<std::vector<Note>> list_notes(const Database& db, std::optional<std::string_view> folder_id,
                                              std::int64_t limit);
  // The same list written as the pages receive it.
  static Result<json::WrittenList<Note>> list_notes_written(const Database& db,
                                                            std::optional<std::string_view> folder_id,
                                                            std::int64_t limit);
  // Title and Markdown body of a live note; NotFound otherwise. Answers the note as stored.
  static Result<Note> update_note(const Database& db, std::string_view id, std::string_view title,
                                  std::string_view body_md);
  // Files a live note into a live folder, or unfiles it (no folder). NotFound for an unknown or
  // tombstoned note or folder.
  static Result<Note> move_note(const Database& db, std::string_view id, std::optional<std::string_view> folder_id);

  // The live folder of that name (ASCII letter case ignored), or a new one. The look-up and the
  // insert run in one immediate transaction, so one name gets one folder.
  static Result<NoteFolder> find_or_create_folder(const Database& db, std::string_view name);
  // By id, tombstoned or not.
  static Result<std::optional<NoteFolder>> get_folder(const Database& db, std::string_view id);
  // Live folders by name, ASCII letter case ignored.
  static Result<json::WrittenList<NoteFolder>> list_folders(const Database& db);
  // Renames a live folder; NotFound otherwise. Answers the folder as stored.
  static Result<NoteFolder> rename_folder(const Database& db, std::string_view id, std::string_view name);
  // Unfiles the folder's live notes and tombstones the folder, in one transaction; NotFound
  // (and nothing changed) when no folder has the id.
  static Status delete_folder(const Database& db, std::string_view id);

  // By id, tombstoned or not.
  static Result<std::optional<ConceptLink>> get_concept_link(const Database& db, std::string_view id);
  // Live links, heaviest first.
  static Result<json::WrittenList<ConceptLink>> list_concept_links(const Database& db, std::int64_t limit);
};

}  // namespace tess::database
