#pragma once
// Cached generated content (KWL charts, structured documents, learner reflections) and the
// recommendations synced from the backend. The caches keep one row per key: an upsert keeps the
// first `created_at`, resets `deleted` and sets `dirty`. Their JSON payloads are stored and
// returned as opaque text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/content_records.hpp"
#include "database/database.hpp"
#include "database/records.hpp"

namespace tess::database {

struct KwlRepo {
  // The live chart of the material, or none.
  static Result<std::optional<KwlChartRow>> get(const Database& db, std::string_view material_id);
  static Result<KwlChartRow> upsert(const Database& db, std::string material_id, std::string status_sig,
                                    std::string payload_json, std::int64_t computed_at);
};

struct DocumentFields {
  std::string title;
  std::string doc_type;
  std::string outline_json;
  std::string markdown;
  std::string source_sig;
  std::int64_t segment_count = 0;
  std::int64_t computed_at = 0;
};

struct DocumentsRepo {
  static Result<std::optional<MaterialDocumentRow>> get(const Database& db, std::string_view material_id);
  static Result<MaterialDocumentRow> upsert(const Database& db, std::string material_id, DocumentFields fields);
};

struct ReflectionFields {
  std::string period;
  std::int64_t range_start = 0;
  std::int64_t range_end = 0;
  std::string status_sig;
  std::string payload_json;
  std::string metrics_json;
  std::int64_t computed_at = 0;
};

struct ReflectionsRepo {
  // "<period>-<range_start>": the one row of a period's window.
  static std::string id_for(std::string_view period, std::int64_t range_start);
  static Result<std::optional<LearnerReflectionRow>> get(const Database& db, std::string_view id);
  static Result<LearnerReflectionRow> upsert(const Database& db, std::string id, ReflectionFields fields);
  // The live reflections of a period, latest window first.
  static Result<std::vector<LearnerReflectionRow>> recent(const Database& db, std::string_view period,
                                                          std::int64_t limit);
};

struct RecommendationsRepo {
  // Live, undismissed rows, newest first.
  static Result<std::vector<Recommendation>> list_active(const Database& db, std::int64_t limit);
  // Marks the row dismissed (tombstoned or not); an unknown id changes nothing.
  static Status dismiss(const Database& db, std::string_view id);
};

}  // namespace tess::database
