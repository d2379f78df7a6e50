#include "commands/note_capture.hpp"

#include "config/prefs.hpp"
#include "database/notes.hpp"
#include "database/sessions.hpp"
#include "text/unicode.hpp"

namespace tess::commands {

std::string toast_body(std::string_view source_text) {
  const auto cps = text::code_points(source_text);
  if (cps.size() <= 80) return std::string(source_text);
  // The byte length of the first 80 characters.
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < 80; ++i) {
    const char32_t c = cps[i];
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return text::utf8_lossy(source_text.substr(0, bytes)) + "\u2026";
}

Result<database::Note> note_capture_selection_body(NoteCaptureApp& app, database::Database& db) {
  auto selection = capture::accessibility::read_selection(app.selection);
  if (!selection) return fail(AppError::internal(selection.error().display()));
  if (!*selection || text::is_blank(**selection)) return invalid_input("no text is selected");

  std::optional<capture::accessibility::WindowHarvest> window;
  if (app.harvest) {
    if (auto h = app.harvest(); h && *h) window = std::move(**h);
  }

  database::NewNote note;
  note.source_text = std::string(text::trim(**selection));
  if (window) {
    note.page = window->page;
    note.source_uri = window->source_uri;
    if (window->source_uri) {
      auto material = database::MaterialsRepo::find_by_source(db, *window->source_uri);
      if (!material) return fail(std::move(material.error()));
      if (*material) note.material_id = (*material)->id;
    }
  }
  auto stored = database::NotesRepo::insert_highlight(db, note);
  if (!stored) return fail(std::move(stored.error()));

  json::Json payload = json::Json::object();
  payload["note_id"] = stored->id;
  payload["source_text"] = stored->source_text;
  if (stored->material_id) payload["material_id"] = *stored->material_id;
  payload["enriching"] = false;
  events::emit(app.bus, "note:captured", payload, "emit note:captured failed");

  if (app.present_hud) app.present_hud();
  if (config::Prefs::load().push_enabled && app.show_native)
    app.show_native({std::string(kToastTitle), toast_body(stored->source_text), "notes"});
  return stored;
}

Result<database::Note> note_capture_selection(NoteCaptureApp& app, database::Database& db) {
  return note_capture_selection_body(app, db);
}

}  // namespace tess::commands
