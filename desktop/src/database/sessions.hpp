#pragma once
// Reading sessions and the materials they read: the operations every capture path (reading,
// media, scanning) uses to open and close a session and to find its material by source key.
// None of them trims or checks its arguments; the commands do.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/clock.hpp"
#include "database/content_records.hpp"
#include "database/database.hpp"
#include "database/records.hpp"

namespace tess::database {

// Opens a session now; `ended_at` stays null until end_session.
Result<Session> insert_session(const Database& db, std::optional<std::string> app, std::optional<std::string> title,
                               const config::Clock& clock = config::system_clock());

// The live material whose content hash is exactly `content_hash`, or a new one (source "system").
// The look-up and the insert run in one immediate transaction, so two captures of one new source
// at the same moment end up with one material. Without a content hash every call creates one.
Result<Material> find_or_create_material(const Database& db, std::string kind, std::optional<std::string> title,
                                         std::optional<std::string> source_uri,
                                         std::optional<std::string> content_hash,
                                         const config::Clock& clock = config::system_clock());

struct MaterialsRepo {
  // The material with that id, tombstoned or not.
  static Result<std::optional<Material>> get(const Database& db, std::string_view id);
  static Result<std::optional<Material>> get(Connection& conn, std::string_view id);
  // The most recently changed live material with exactly this source URI.
  static Result<std::optional<Material>> find_by_source(const Database& db, std::string_view source_uri);
};

// Retitles a live material; NotFound otherwise. Answers the material as stored.
Result<Material> rename_material(const Database& db, std::string_view id, std::string_view title);
// A learner-authored material: content hash "manual:<id>", kind "book" for the source
// "hardcopy", else "document".
Result<Material> create_manual_material(const Database& db, std::string title, std::string source);
// Tombstones a live material and everything attached to it (paragraphs, cards with their
// recalls and exposure rows, assessments with their metrics, KWL chart, document, notes) with
// one time, and removes its backlog row; all or nothing. NotFound for no live material.
Status delete_material(const Database& db, std::string_view id);

// The live sessions, newest start first, at most `limit`.
Result<std::vector<Session>> recent_sessions(const Database& db, std::int64_t limit);
// The same list written as the pages receive it.
Result<json::WrittenList<Session>> recent_sessions_written(const Database& db, std::int64_t limit);
Result<std::int64_t> count_sessions(const Database& db);
// The live materials, most recently changed first, at most `limit`.
Result<std::vector<Material>> list_materials(const Database& db, std::int64_t limit);
Result<json::WrittenList<Material>> list_materials_written(const Database& db, std::int64_t limit);

}  // namespace tess::database

namespace tess::database {

// Closes a session now: an unknown id changes nothing and is no error; an ended one gets the
// new end time.
Status end_session(const database::Database& db, std::string_view session_id,
                   const config::Clock& clock = config::system_clock());

}  // namespace tess::database
