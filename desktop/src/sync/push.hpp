#pragma once
// The push of a pass: the dirty rows of every synced table (at most kPushRowsPerTable each) in
// one request, and the rows it carried marked clean once the backend has them.

#include <cstdint>

#include "cloud/api/session_scope.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"

namespace tess::sync::detail {

// Sends the dirty rows and marks those sent clean, in one transaction and only while `scope` is
// current; how many were marked clean (0 when no row was dirty: nothing is sent).
Result<std::uint64_t> push_dirty_rows(database::Database& db, const cloud::api::SessionScope& scope);

}  // namespace tess::sync::detail
