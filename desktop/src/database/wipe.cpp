#include "database/wipe.hpp"

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "database/compaction.hpp"
#include "database/tables.hpp"
#include "database/user_switch.hpp"
#include "telemetry/log.hpp"

namespace tess::database {

namespace {

// Children before parents, so no foreign key is ever left pointing at a removed row.
constexpr std::array<Table, 16> kUserContent{
    Table::Recalls,           Table::AssessmentMetrics, Table::Assessments,  Table::Flashcards,
    Table::ParagraphSnapshots, Table::Recommendations,  Table::KwlCharts,    Table::MaterialDocuments,
    Table::Notes,             Table::NoteFolders,       Table::ConceptLinks, Table::Materials,
    Table::Sessions,          Table::AiRequestQueue,    Table::SyncState,    Table::SyncDeferredRows,
};

// What the store derives from the user content: emptied with it.
constexpr std::array<Table, 2> kDerived{Table::MaterialReading, Table::MaterialTotals};

// What a previous account leaves behind beyond the user content.
constexpr std::array<Table, 3> kAccountRecords{
    Table::LearnerReflections,
    Table::CardExposure,
    Table::PolicyTransitions,
};

// The store's own triggers on the wiped tables (they keep the derived totals and the backlog's
// prune marks). SQLite removes every row of a table without triggers at once, by freeing its
// pages, where a trigger makes it delete row by row; the wipe takes them off inside its
// transaction, sets what they would have set (the totals go with the content; the marks below),
// and puts them back exactly as they were stored.
constexpr std::array<std::string_view, 19> kTotalsTriggers{
    "paragraph_totals_insert",          "paragraph_totals_delete",          "paragraph_totals_update",
    "session_totals_insert",            "session_totals_update",            "session_totals_delete",
    "card_totals_insert",               "card_totals_update",               "card_totals_delete",
    "material_listing_insert",          "material_listing_update",          "material_listing_delete",
    "material_totals_listing_born",     "backlog_prunable_material_insert", "backlog_prunable_material_update",
    "backlog_prunable_material_delete", "backlog_prunable_card_insert",     "backlog_prunable_card_update",
    "backlog_prunable_card_delete",
};

// The learner's answers are kept; each is marked for the next listing's prune as the content left
// stands (a material wiped away leaves its answers to be dropped).
constexpr std::string_view kRemarkBacklogSql =
    "UPDATE recall_backlog SET prunable = NOT EXISTS (SELECT 1 FROM materials m WHERE m.id = recall_backlog.material_id "
    "AND m.deleted = 0) OR EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = recall_backlog.material_id AND "
    "f.deleted = 0)";

Status delete_all(Connection& conn, std::span<const Table> tables) {
  for (Table t : tables) {
    auto n = conn.execute("DELETE FROM " + std::string(table_name(t)));
    if (!n) return fail(std::move(n.error()));
  }
  return {};
}

struct StoredTrigger {
  std::string name;
  std::string sql;
};

Result<std::vector<StoredTrigger>> take_off_totals_triggers(Connection& conn) {
  std::vector<StoredTrigger> out;
  for (std::string_view name : kTotalsTriggers) {
    auto sql = conn.query_optional("SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND name = ?1",
                                   column<std::string>, name);
    if (!sql) return fail(std::move(sql.error()));
    if (!*sql) continue;
    // The names are the program's own constants, never outside text.
    if (auto s = conn.execute_batch("DROP TRIGGER " + std::string(name)); !s) return fail(std::move(s.error()));
    out.push_back({std::string(name), std::move(**sql)});
  }
  return out;
}

Status put_back(Connection& conn, const std::vector<StoredTrigger>& triggers) {
  for (const auto& t : triggers) {
    if (auto s = conn.execute_batch(t.sql); !s) return s;
  }
  return {};
}

// Rows that point at a row that is not there (foreign keys are off while the wipe runs).
Status check_foreign_keys(Connection& conn) {
  auto broken = conn.query_optional("PRAGMA foreign_key_check", column<std::string>);
  if (!broken) return fail(std::move(broken.error()));
  if (*broken) {
    return fail(AppError::database("the wipe would leave rows of " + **broken + " that point at removed rows"));
  }
  return {};
}

// The one wipe: in one immediate transaction with foreign keys off, the tables emptied (and
// `then` run), the foreign keys checked and the compaction marked pending; then the file rebuilt
// and the journal emptied, which takes the freed pages and the wiped text in them out of both
// files. Other writers of the store wait for the whole of it.
//
// The freed pages are not overwritten one by one: on a store of a few years that writes the
// whole file once more into the journal and takes several times as long as everything else;
// the rebuild removes them instead, and the pending mark makes the next opening finish a
// rebuild that a crash interrupted.
template <class Then>
Status wipe(const Database& db, std::span<const Table> tables, const std::function<bool()>& only_while, Then then) {
  return db.long_write([&](Connection& conn) -> Status {
    auto secure = conn.query_row("PRAGMA secure_delete", column<std::int64_t>);
    if (!secure) return fail(std::move(secure.error()));
    // Only outside a transaction does SQLite switch foreign keys.
    if (auto s = conn.execute_batch("PRAGMA foreign_keys = OFF"); !s) return s;
    auto restore = [&]() -> Status {
      (void)conn.execute_batch("PRAGMA secure_delete = " + std::to_string(*secure));
      return conn.execute_batch("PRAGMA foreign_keys = ON");
    };
    // Overwrites deleted content only where the pages are written anyway.
    if (auto s = conn.execute_batch("PRAGMA secure_delete = FAST"); !s) {
      (void)restore();
      return s;
    }
    auto wiped = conn.transaction(TxBehavior::Immediate, [&](Connection& c) -> Status {
      // Counted while no other write can run: whatever stores after this can see it came later.
      ++db.content_state().wipes;
      if (only_while && !only_while()) return fail(AppError::unauthorized());
      auto triggers = take_off_totals_triggers(c);
      if (!triggers) return fail(std::move(triggers.error()));
      if (auto s = delete_all(c, tables); !s) return s;
      if (auto s = delete_all(c, kDerived); !s) return s;
      if (auto s = then(c); !s) return s;
      if (auto n = c.execute(kRemarkBacklogSql); !n) return fail(std::move(n.error()));
      if (auto s = put_back(c, *triggers); !s) return s;
      if (auto s = check_foreign_keys(c); !s) return s;
      return mark_compaction_pending(c);
    });
    if (!wiped) {
      (void)restore();
      return wiped;
    }
    forget_sign_out_wipe(db);
    // The rows are gone for good; what follows gives the space back (and is retried at the next
    // opening when it cannot finish now).
    if (auto done = compact(conn); !done) {
      telemetry::warn(kLogTarget, "local content removed but the database file was not compacted",
                      {{"error", done.error().debug()}});
    } else if (!*done) {
      telemetry::warn(kLogTarget, "local content removed; the database file is compacted once readers let go");
    }
    return restore();
  });
}

Status nothing_more(Connection&) { return {}; }

}  // namespace

Status clear_user_content(const Database& db) { return wipe(db, kUserContent, {}, nothing_more); }

Status clear_account_content(const Database& db, const std::function<bool()>& only_while) {
  return wipe(db, kUserContent, only_while, [](Connection& conn) -> Status {
    if (auto s = delete_all(conn, kAccountRecords); !s) return s;
    // Back to the unfitted seed row, not dirty: nothing of the previous learner is pushed.
    auto reset = conn.execute(
        "UPDATE fsrs_params SET weights_json = '[]', desired_retention = 0.9, fitted_at = NULL, review_count = 0, "
        "log_loss = NULL, rmse = NULL, updated_at = 0, deleted = 0, dirty = 0 WHERE id = 'local'");
    if (!reset) return fail(std::move(reset.error()));
    auto seed = conn.execute(
        "INSERT OR IGNORE INTO fsrs_params (id, weights_json, desired_retention, review_count, updated_at, dirty) "
        "VALUES ('local', '[]', 0.9, 0, 0, 0)");
    if (!seed) return fail(std::move(seed.error()));
    auto others = conn.execute("DELETE FROM fsrs_params WHERE id <> 'local'");
    if (!others) return fail(std::move(others.error()));
    return {};
  });
}

}  // namespace tess::database
