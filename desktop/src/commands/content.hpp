#pragma once
// Command bodies of the captured-content stores: sessions, paragraphs, materials, the cached
// documents, KWL charts and reflections, recommendations, notes, folders and concept links, and
// the opening of outside addresses. Text arguments are trimmed of Unicode white space; a blank
// one is InvalidInput naming the field in snake case.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/content_records.hpp"
#include "database/database.hpp"
#include "database/records.hpp"
#include "error/app_error.hpp"
#include "platform/opener/opener.hpp"

namespace tess::commands {

using database::Database;

// Sessions, paragraphs and materials
Result<json::WrittenList<database::Session>> db_get_recent_sessions(Database& db, std::optional<std::int64_t> limit);
Result<std::int64_t> db_count_sessions(Database& db);
Result<database::ParagraphSnapshot> db_save_paragraph(Database& db, database::NewParagraph paragraph);
Result<std::vector<database::ParagraphSnapshot>> db_get_session_paragraphs(Database& db, std::string session_id,
                                                                          std::optional<std::int64_t> limit);
Result<json::WrittenList<database::Material>> db_get_materials(Database& db, std::optional<std::int64_t> limit);
Result<json::WrittenList<database::ParagraphSnapshot>> db_get_material_paragraphs(Database& db, std::string material_id,
                                                                           std::optional<std::int64_t> limit);
Result<database::ParagraphSnapshot> db_update_paragraph(Database& db, std::string paragraph_id, std::string text);
Status db_delete_paragraph(Database& db, std::string paragraph_id);
Result<std::optional<database::MaterialDocumentRow>> db_get_material_document(Database& db, std::string material_id);
// Opens the material's source: an http(s) address in the browser, or a file URL naming an
// existing file with its default application; anything else is InvalidInput.
Status db_open_material_source(Database& db, platform::opener::Opener& opener, std::string material_id);
Result<database::Material> db_rename_material(Database& db, std::string material_id, std::string title);
Result<database::Material> db_create_material(Database& db, std::string title, std::optional<std::string> source);
Status db_delete_material(Database& db, std::string material_id);

// Recommendations, KWL charts and reflections
Result<std::vector<database::Recommendation>> db_get_recommendations(Database& db, std::optional<std::int64_t> limit);
Status db_dismiss_recommendation(Database& db, std::string id);
Result<std::optional<database::KwlChartRow>> db_get_kwl(Database& db, std::string material_id);
Result<std::optional<database::LearnerReflectionRow>> db_get_reflection(Database& db, std::string period,
                                                                        std::int64_t range_start);
Result<std::vector<database::LearnerReflectionRow>> db_get_recent_reflections(Database& db, std::string period,
                                                                             std::optional<std::int64_t> limit);

// Outside links, notes, folders and concept links
// Only an absolute http or https URL; the browser gets the URL's normalised text.
Status open_external_url(platform::opener::Opener& opener, std::string url);
Result<json::WrittenList<database::Note>> db_get_notes(Database& db, std::optional<std::string> folder_id,
                                                 std::optional<std::int64_t> limit);
Result<json::WrittenList<database::NoteFolder>> db_get_note_folders(Database& db);
Result<json::WrittenList<database::ConceptLink>> db_get_concept_links(Database& db, std::optional<std::int64_t> limit);
Result<database::Note> db_save_note(Database& db, database::NewNote input);
Result<database::Note> db_update_note(Database& db, std::string id, std::string title, std::string body_md);
Result<database::Note> db_move_note(Database& db, std::string id, std::optional<std::string> folder_id);
Status db_delete_note(Database& db, std::string id);
Result<database::NoteFolder> db_create_note_folder(Database& db, std::string name);
Result<database::NoteFolder> db_rename_note_folder(Database& db, std::string id, std::string name);
Status db_delete_note_folder(Database& db, std::string id);

}  // namespace tess::commands
