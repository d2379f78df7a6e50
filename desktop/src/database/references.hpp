#pragma once
// A write that names another row (an assessment's material, a card's evidence, a deferral's
// material) first checks, on the connection that writes, that the row is there and not a
// tombstone: an id of nothing answers NotFound and nothing is stored that points at nothing.
// Run inside the write's transaction, so no deletion lands between the check and the write.

#include <optional>
#include <string>
#include <string_view>

#include "database/sqlite.hpp"
#include "database/tables.hpp"
#include "error/app_error.hpp"

namespace tess::database {

// NotFound unless `table` holds a live row (`deleted` = 0) with this id.
Status require_live(Connection& conn, Table table, std::string_view id);
// The same for an optional reference: none, or an empty text (which names no row and is stored
// as given), passes.
Status require_live(Connection& conn, Table table, const std::optional<std::string>& id);

}  // namespace tess::database
