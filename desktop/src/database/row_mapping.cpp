/*
 * Builds the WARN entry that the lenient readers write for a stored row they leave out.
 */
#include "database/row_mapping.hpp"

#include "database/database.hpp"
#include "telemetry/log.hpp"

namespace tess::database::detail {

void log_unreadable_row(std::string_view record, const Row& row, const AppError& error) {
  json::Json key = nullptr;
  // The column count is tested first, since a row without columns has no first value to inspect.
  if (row.column_count() > 0 && row.type(0) == ColumnType::Text) key = std::string(row.text(0));
  telemetry::warn(kLogTarget, "skipped a stored row that cannot be read",
                  {{"record", std::string(record)}, {"id", std::move(key)}, {"error", error.text()}});
}

}  // namespace tess::database::detail
