// The schema of the local database file, as ordered migrations. Their texts are part of
// every file's history (each history row carries a checksum of its migration's text): once
// released, a migration's text never changes; a new change of the schema is a new migration.

#include <array>

#include "database/migrate.hpp"
#include "database/migrations_1.hpp"
#include "database/migrations_15.hpp"
#include "database/migrations_16_to_18.hpp"
#include "database/migrations_19.hpp"
#include "database/migrations_2_to_14.hpp"

namespace tess::database {

namespace {

constexpr std::array<Migration, 19> kMigrations{{
    {1, "init", detail::kV0001},
    {2, "fsrs", detail::kV0002},
    {3, "assessment_review", detail::kV0003},
    {4, "paragraph_refs", detail::kV0004},
    {5, "kwl_charts", detail::kV0005},
    {6, "app_meta", detail::kV0006},
    {7, "notes", detail::kV0007},
    {8, "material_source", detail::kV0008},
    {9, "learner_reflections", detail::kV0009},
    {10, "fsrs6_and_policy", detail::kV0010},
    {11, "material_documents", detail::kV0011},
    {12, "recall_backlog", detail::kV0012},
    {13, "paragraph_material_hash", detail::kV0013},
    {14, "list_order_indexes", detail::kV0014},
    {15, "backlog_totals", detail::kV0015},
    {16, "paragraph_document_order", detail::kV0016},
    {17, "sync_deferred_rows", detail::kV0017},
    {18, "backlog_listing", detail::kV0018},
    {19, "backlog_prune_marks", detail::kV0019},
}};

}  // namespace

std::span<const Migration> schema_migrations() { return kMigrations; }

}  // namespace tess::database
