#pragma once
// Paragraph snapshots: `ParagraphsRepo::save` is the one way a captured paragraph enters the
// store. It stores a paragraph once per material (once per session without a material), by an
// exact hash match and, for lossy text, by the near-duplicate test over the material's newest
// snapshots. A paragraph already stored under its hash is answered outside any transaction;
// otherwise the look-ups and the insert run in one immediate transaction, so concurrent
// captures of one paragraph store it once.

#include <cstdint>
#include <string_view>
#include <vector>

#include "config/clock.hpp"
#include "database/database.hpp"
#include "database/records.hpp"
#include "database/tables.hpp"

namespace tess::database {

// What a save did: the snapshot stored or matched, and whether it is a new row.
struct StoredParagraph {
  ParagraphSnapshot snapshot;
  bool inserted = false;
};

struct ParagraphsRepo {
  static Result<ParagraphSnapshot> save(const Database& db, const NewParagraph& p, const config::Clock& clock = config::system_clock());
  // The same save, telling a new row from a paragraph already stored.
  static Result<StoredParagraph> store(const Database& db, const NewParagraph& p,
                                       const config::Clock& clock = config::system_clock());
  // Newest first.
  static Result<std::vector<ParagraphSnapshot>> list_for_session(const Database& db, std::string_view session_id,
                                                                 std::int64_t limit);
  // Document order: page ascending (page-less first), then capture time ascending.
  static Result<json::WrittenList<ParagraphSnapshot>> list_for_material_written(const Database& db,
                                                                                 std::string_view material_id,
                                                                                 std::int64_t limit);
  static Result<std::vector<ParagraphSnapshot>> list_for_material(const Database& db, std::string_view material_id,
                                                                  std::int64_t limit);
  // Replaces the text of a live snapshot and its hash (the SimHash of the text); NotFound for
  // an unknown or tombstoned one. Answers the row as stored.
  static Result<ParagraphSnapshot> update_text(const Database& db, std::string_view id, std::string_view text);
};

}  // namespace tess::database

namespace tess::database {

// The shared tombstone write: deleted = 1, dirty = 1, updated_at = now where the id matches,
// tombstoned already or not; NotFound when no row has the id.
Status soft_delete(const database::Database& db, database::Table table, std::string_view id);
Status soft_delete(database::Connection& conn, database::Table table, std::string_view id);

}  // namespace tess::database
