#pragma once
// The merge of pulled rows into the local tables, as a pass applies them: each row checked,
// stored by last writer wins, kept aside until its parent arrives, or refused with a WARN.

#include <cstdint>
#include <string_view>
#include <vector>

#include "cloud/api/session_scope.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"
#include "json/codec.hpp"
#include "sync/pulled_rows.hpp"
#include "sync/sync.hpp"

namespace tess::sync::detail {

// Checks and stores one pulled row (apply_pulled_row); `from_aside`: the row was kept aside
// before, and is not kept aside again. With a scope, nothing is stored once it has ended.
Result<PullOutcome> apply_row(const database::Database& db, const TableSchema& schema, const json::Json& row,
                              std::int64_t now, bool from_aside, const cloud::api::SessionScope* scope);

// Applies the rows kept aside whose parents are here now (apply_rows_kept_aside).
Result<std::uint64_t> apply_kept_aside(const database::Database& db, const std::vector<TableSchema>& schemas,
                                       std::int64_t now, std::int64_t max_rows, const cloud::api::SessionScope* scope);

// The WARN of a refused row: where it is (its table, id and the column at fault) and why, never
// what it holds.
void warn_refused(std::string_view table, const json::Json& id, std::string_view column, std::string_view reason);

}  // namespace tess::sync::detail
