#include "database/wipe.hpp"

#include <array>
#include <span>
#include <string>

#include "database/tables.hpp"

namespace tess::database {

namespace {

// Children before parents, so no foreign key is ever left pointing at a removed row.
constexpr std::array<Table, 16> kUserContent{
    Table::Recalls,           Table::AssessmentMetrics, Table::Assessments,  Table::Flashcards,
    Table::ParagraphSnapshots, Table::Recommendations,  Table::KwlCharts,    Table::MaterialDocuments,
    Table::Notes,             Table::NoteFolders,       Table::ConceptLinks, Table::Materials,
    Table::Sessions,          Table::AiRequestQueue,    Table::SyncState,    Table::SyncDeferredRows,
};

// What a previous account leaves behind beyond the user content.
constexpr std::array<Table, 3> kAccountRecords{
    Table::LearnerReflections,
    Table::CardExposure,
    Table::PolicyTransitions,
};

Status delete_all(Connection& conn, std::span<const Table> tables) {
  for (Table t : tables) {
    auto n = conn.execute("DELETE FROM " + std::string(table_name(t)));
    if (!n) return fail(std::move(n.error()));
  }
  return {};
}

}  // namespace

Status clear_user_content(const Database& db) {
  return db.transaction([](Connection& conn) { return delete_all(conn, kUserContent); });
}

Status clear_account_content(const Database& db) {
  return db.transaction([](Connection& conn) -> Status {
    if (auto s = delete_all(conn, kUserContent); !s) return s;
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
