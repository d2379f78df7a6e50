#pragma once
// The tables of the local database. Statements that name a table at run time take it from this
// enumeration, never from outside text.

#include <array>
#include <optional>
#include <string_view>

namespace tess::database {

enum class Table {
  // user content, with the sync columns, in sync's order
  Sessions,
  Materials,
  ParagraphSnapshots,
  Flashcards,
  Recalls,
  Assessments,
  AssessmentMetrics,
  Recommendations,
  KwlCharts,
  MaterialDocuments,
  LearnerReflections,
  NoteFolders,
  Notes,
  ConceptLinks,
  CardExposure,
  PolicyTransitions,
  FsrsParams,
  // device-local
  RecallBacklog,
  AiRequestQueue,
  SyncState,
  SyncDeferredRows,
  AppMeta,
  SchemaMigrations,
  // device-local, derived: the per-material reading totals of the backlog
  MaterialReading,
  MaterialTotals,
};

constexpr std::string_view table_name(Table t) {
  switch (t) {
    case Table::Sessions: return "sessions";
    case Table::Materials: return "materials";
    case Table::ParagraphSnapshots: return "paragraph_snapshots";
    case Table::Flashcards: return "flashcards";
    case Table::Recalls: return "recalls";
    case Table::Assessments: return "assessments";
    case Table::AssessmentMetrics: return "assessment_metrics";
    case Table::Recommendations: return "recommendations";
    case Table::KwlCharts: return "kwl_charts";
    case Table::MaterialDocuments: return "material_documents";
    case Table::LearnerReflections: return "learner_reflections";
    case Table::NoteFolders: return "note_folders";
    case Table::Notes: return "notes";
    case Table::ConceptLinks: return "concept_links";
    case Table::CardExposure: return "card_exposure";
    case Table::PolicyTransitions: return "policy_transitions";
    case Table::FsrsParams: return "fsrs_params";
    case Table::RecallBacklog: return "recall_backlog";
    case Table::AiRequestQueue: return "ai_request_queue";
    case Table::SyncState: return "sync_state";
    case Table::SyncDeferredRows: return "sync_deferred_rows";
    case Table::AppMeta: return "app_meta";
    case Table::SchemaMigrations: return "schema_migrations";
    case Table::MaterialReading: return "material_reading";
    case Table::MaterialTotals: return "material_totals";
  }
  return "";
}

// The tables that carry the sync columns, in the order sync walks them.
inline constexpr std::array<Table, 17> kSyncedTables{
    Table::Sessions,          Table::Materials,    Table::ParagraphSnapshots, Table::Flashcards,
    Table::Recalls,           Table::Assessments,  Table::AssessmentMetrics,  Table::Recommendations,
    Table::KwlCharts,         Table::MaterialDocuments, Table::LearnerReflections, Table::NoteFolders,
    Table::Notes,             Table::ConceptLinks, Table::CardExposure,       Table::PolicyTransitions,
    Table::FsrsParams,
};

// The tables that stay on this device.
inline constexpr std::array<Table, 8> kDeviceTables{
    Table::RecallBacklog,    Table::AiRequestQueue,  Table::SyncState,     Table::SyncDeferredRows,
    Table::AppMeta,          Table::SchemaMigrations, Table::MaterialReading, Table::MaterialTotals,
};

// The table of this name, for names that come from a peer (sync); none for any other text.
constexpr std::optional<Table> table_named(std::string_view name) {
  for (Table t : kSyncedTables)
    if (table_name(t) == name) return t;
  for (Table t : kDeviceTables)
    if (table_name(t) == name) return t;
  return std::nullopt;
}

}  // namespace tess::database
