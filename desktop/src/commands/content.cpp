/*
 * Checks and tidies the arguments of each content request, then hands them to the database layer
 * or to the platform's opener. Control runs one way: trim, reject what is blank, clamp a list
 * limit, call. Nothing is kept between calls, so the functions can be called in whatever order the
 * caller needs. The two functions that open outside addresses also vet the scheme first, and the
 * one for materials looks at the kind of file too, since those addresses are data rather than
 * something the program made.
 */
#include "commands/content.hpp"

#include <filesystem>

#include "database/cached.hpp"
#include "database/list_limit.hpp"
#include "database/notes.hpp"
#include "database/paragraphs.hpp"
#include "database/sessions.hpp"
#include "text/unicode.hpp"
#include "text/url.hpp"

namespace tess::commands {

namespace {

// Returns an owned copy, so the result stays valid whatever happens to the argument, and callers
// can test and pass on the same trimmed value.
std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// Passes success through and turns a failure of the opener into an internal error with a fixed
// prefix. The error's own text is preferred; when that is empty, its formatted form is used so the
// message still says something after the colon.
Status opened(Status status) {
  if (status) return status;
  const auto& e = status.error();
  return fail(AppError::internal("failed to open source: " + (e.text().empty() ? e.fmt() : e.text())));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sessions, paragraphs and materials

Result<json::WrittenList<database::Session>> db_get_recent_sessions(Database& db, std::optional<std::int64_t> limit) {
  // The two numbers are the default for an absent limit and the ceiling, here 50 and 500. Each
  // list in this layer picks its own pair, so a new list needs a pair suited to the size of its
  // rows.
  return database::recent_sessions_written(db, database::clamp_limit(limit, 50, 500));
}

Result<std::int64_t> db_count_sessions(Database& db) { return database::count_sessions(db); }

// The blank checks only test the fields. Unlike an update, which passes on trimmed text, the
// paragraph goes to the repository exactly as it came, so its text still matches what the caller
// had when it supplied the hash.
Result<database::ParagraphSnapshot> db_save_paragraph(Database& db, database::NewParagraph paragraph) {
  if (text::is_blank(paragraph.text)) return invalid_input("text must not be empty");
  if (text::is_blank(paragraph.hash)) return invalid_input("hash must not be empty");
  return database::ParagraphsRepo::save(db, paragraph);
}

Result<std::vector<database::ParagraphSnapshot>> db_get_session_paragraphs(Database& db, std::string session_id,
                                                                          std::optional<std::int64_t> limit) {
  // Trimming comes before the emptiness test, so an id of three spaces is rejected, while " s1 "
  // is looked up as "s1".
  const auto id = trimmed(session_id);
  if (id.empty()) return invalid_input("session_id must not be empty");
  return database::ParagraphsRepo::list_for_session(db, id, database::clamp_limit(limit, 200, 1000));
}

Result<json::WrittenList<database::Material>> db_get_materials(Database& db, std::optional<std::int64_t> limit) {
  return database::list_materials_written(db, database::clamp_limit(limit, 200, 1000));
}

Result<json::WrittenList<database::ParagraphSnapshot>> db_get_material_paragraphs(Database& db, std::string material_id,
                                                                           std::optional<std::int64_t> limit) {
  const auto id = trimmed(material_id);
  if (id.empty()) return invalid_input("material_id must not be empty");
  return database::ParagraphsRepo::list_for_material_written(db, id, database::clamp_limit(limit, 500, 2000));
}

Result<database::ParagraphSnapshot> db_update_paragraph(Database& db, std::string paragraph_id, std::string text) {
  const auto id = trimmed(paragraph_id);
  if (id.empty()) return invalid_input("paragraph_id must not be empty");
  const auto t = trimmed(text);
  if (t.empty()) return invalid_input("text must not be empty");
  return database::ParagraphsRepo::update_text(db, id, t);
}

Status db_delete_paragraph(Database& db, std::string paragraph_id) {
  const auto id = trimmed(paragraph_id);
  if (id.empty()) return invalid_input("paragraph_id must not be empty");
  // Paragraphs and notes share soft_delete and differ only in the table named here; materials and
  // note folders go through delete functions of their own.
  return database::soft_delete(db, database::Table::ParagraphSnapshots, id);
}

Result<std::optional<database::MaterialDocumentRow>> db_get_material_document(Database& db, std::string material_id) {
  const auto id = trimmed(material_id);
  if (id.empty()) return invalid_input("material_id must not be empty");
  return database::DocumentsRepo::get(db, id);
}

Status db_open_material_source(Database& db, platform::opener::Opener& opener, std::string material_id) {
  // Two layers to unwrap: the outer result fails when the lookup itself failed, and the inner
  // optional is empty when no such material exists. Both must be tested before the row is read.
  auto material = database::MaterialsRepo::get(db, trimmed(material_id));
  if (!material) return fail(std::move(material.error()));
  if (!*material) return fail(database::no_rows_error());
  // A missing source and a blank one are treated alike, so both end in the same answer below.
  const auto source = trimmed((*material)->source_uri.value_or(""));
  if (source.empty()) return invalid_input("material has no source to open");

  // A source that is no absolute URL is not an error at this point; it skips both branches and
  // reaches the last return. The "hardcopy" that db_create_material stores is such a source.
  auto url = text::parse_absolute_url(source);
  if (url && (url->scheme == "http" || url->scheme == "https")) return opened(opener.open_url(url->serialized));
  if (url && url->scheme == "file") {
    // The path survives only if the URL converts to one and that path resolves to a regular file.
    // From here on the resolved path replaces the first one, so the file whose kind is judged is
    // the same path that is opened.
    auto path = text::file_url_path(*url);
    if (path) path = text::resolve_regular_file(*path);
    if (!path) return invalid_input("the material's source file does not exist on this computer");
    // Sources arrive from sync too: a file is only handed to its default application when it is
    // a document and that cannot start a program.
    switch (platform::opener::file_kind(*path)) {
      // Only this case reaches the opener. Each listed kind returns, so a new kind needs its own
      // case, or it would fall through to the message about addresses below.
      case platform::opener::FileKind::Document: return opened(opener.open_file(*path));
      case platform::opener::FileKind::Runnable:
        return invalid_input("the material's source is a program or script and is not opened");
      case platform::opener::FileKind::NotADocument:
        return invalid_input(
            "the material's source is not a document, e-book, picture, sound or video file, so it is not opened");
    }
  }
  // Reached by text that does not parse and by other schemes, such as "mailto:".
  return invalid_input("the material's source is not a web address or a local file");
}

Result<database::Material> db_rename_material(Database& db, std::string material_id, std::string title) {
  const auto id = trimmed(material_id);
  if (id.empty()) return invalid_input("material_id must not be empty");
  const auto t = trimmed(title);
  if (t.empty()) return invalid_input("title must not be empty");
  return database::rename_material(db, id, t);
}

Result<database::Material> db_create_material(Database& db, std::string title, std::optional<std::string> source) {
  auto t = trimmed(title);
  if (t.empty()) return invalid_input("title must not be empty");
  // An absent or blank source becomes "hardcopy"; any other is trimmed and lowercased, so "
  // Library Book " is stored as "library book" and spellings differing only in case give one
  // value.
  auto s = trimmed(source.value_or(""));
  s = s.empty() ? std::string("hardcopy") : text::to_lower(s);
  return database::create_manual_material(db, std::move(t), std::move(s));
}

Status db_delete_material(Database& db, std::string material_id) {
  const auto id = trimmed(material_id);
  if (id.empty()) return invalid_input("material_id must not be empty");
  return database::delete_material(db, id);
}

// ---------------------------------------------------------------------------------------------
// Recommendations, KWL charts and reflections

Result<std::vector<database::Recommendation>> db_get_recommendations(Database& db, std::optional<std::int64_t> limit) {
  return database::RecommendationsRepo::list_active(db, database::clamp_limit(limit, 20, 200));
}

Status db_dismiss_recommendation(Database& db, std::string id) {
  const auto t = trimmed(id);
  if (t.empty()) return invalid_input("id must not be empty");
  return database::RecommendationsRepo::dismiss(db, t);
}

Result<std::optional<database::KwlChartRow>> db_get_kwl(Database& db, std::string material_id) {
  const auto id = trimmed(material_id);
  if (id.empty()) return invalid_input("material_id must not be empty");
  return database::KwlRepo::get(db, id);
}

// The row's id is derived from the period and the start of its range, so both must equal the
// values used when the reflection was stored. The period is used as given, without trimming.
Result<std::optional<database::LearnerReflectionRow>> db_get_reflection(Database& db, std::string period,
                                                                        std::int64_t range_start) {
  return database::ReflectionsRepo::get(db, database::ReflectionsRepo::id_for(period, range_start));
}

Result<std::vector<database::LearnerReflectionRow>> db_get_recent_reflections(Database& db, std::string period,
                                                                             std::optional<std::int64_t> limit) {
  return database::ReflectionsRepo::recent(db, period, database::clamp_limit(limit, 24, 200));
}

// ---------------------------------------------------------------------------------------------
// Outside links, notes, folders and concept links

Status open_external_url(platform::opener::Opener& opener, std::string url) {
  // A parse failure carries its own message to the caller as invalid input. The scheme is tested
  // on the parsed URL and the serialized form of that same URL is opened, so what was checked is
  // what the browser receives.
  auto parsed = text::parse_absolute_url(text::trim(url));
  if (!parsed) return invalid_input(parsed.error());
  if (parsed->scheme != "http" && parsed->scheme != "https") return invalid_input("only http(s) URLs allowed");
  return opener.open_url(parsed->serialized);
}

Result<json::WrittenList<database::Note>> db_get_notes(Database& db, std::optional<std::string> folder_id,
                                                 std::optional<std::int64_t> limit) {
  // The trimmed folder needs a named local because the optional below holds only a view into it,
  // which must stay valid until the list call returns. A blank id counts as no folder, just like
  // an absent one.
  const auto folder = trimmed(folder_id.value_or(""));
  return database::NotesRepo::list_notes_written(db, folder.empty() ? std::nullopt : std::optional<std::string_view>(folder),
                                         database::clamp_limit(limit, 500, 2000));
}

Result<json::WrittenList<database::NoteFolder>> db_get_note_folders(Database& db) {
  return database::NotesRepo::list_folders(db);
}

Result<json::WrittenList<database::ConceptLink>> db_get_concept_links(Database& db, std::optional<std::int64_t> limit) {
  return database::NotesRepo::list_concept_links(db, database::clamp_limit(limit, 1000, 5000));
}

Result<database::Note> db_save_note(Database& db, database::NewNote input) {
  // Only the source text is required; the other fields go to the repository as they came.
  if (text::is_blank(input.source_text)) return invalid_input("source_text must not be empty");
  return database::NotesRepo::insert_highlight(db, input);
}

Result<database::Note> db_update_note(Database& db, std::string id, std::string title, std::string body_md) {
  const auto t = trimmed(id);
  if (t.empty()) return invalid_input("id must not be empty");
  // The title is trimmed but may be empty, and the body is passed on untouched, since leading
  // white space has meaning in Markdown.
  return database::NotesRepo::update_note(db, t, text::trim(title), body_md);
}

Result<database::Note> db_move_note(Database& db, std::string id, std::optional<std::string> folder_id) {
  const auto t = trimmed(id);
  if (t.empty()) return invalid_input("id must not be empty");
  // An absent or blank folder id is passed as no folder instead of being refused, so a caller can
  // send either. As in db_get_notes, the local keeps the viewed text alive during the call.
  const auto folder = trimmed(folder_id.value_or(""));
  return database::NotesRepo::move_note(db, t,
                                        folder.empty() ? std::nullopt : std::optional<std::string_view>(folder));
}

Status db_delete_note(Database& db, std::string id) {
  const auto t = trimmed(id);
  if (t.empty()) return invalid_input("id must not be empty");
  return database::soft_delete(db, database::Table::Notes, t);
}

Result<database::NoteFolder> db_create_note_folder(Database& db, std::string name) {
  // Trimmed before the search for an existing folder, so "Biology " and "Biology" ask for the same
  // name.
  const auto n = trimmed(name);
  if (n.empty()) return invalid_input("name must not be empty");
  return database::NotesRepo::find_or_create_folder(db, n);
}

Result<database::NoteFolder> db_rename_note_folder(Database& db, std::string id, std::string name) {
  const auto i = trimmed(id);
  const auto n = trimmed(name);
  // Both fields are tested together and share one message, so the caller is not told which of them
  // was blank.
  if (i.empty() || n.empty()) return invalid_input("id and name must not be empty");
  return database::NotesRepo::rename_folder(db, i, n);
}

Status db_delete_note_folder(Database& db, std::string id) {
  const auto t = trimmed(id);
  if (t.empty()) return invalid_input("id must not be empty");
  return database::NotesRepo::delete_folder(db, t);
}

}  // namespace tess::commands
