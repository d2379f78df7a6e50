#include "sync/sync.hpp"

namespace tess::sync {

// Replaced by the push and pull pass.
Result<SyncSummary> run(database::Database&, api::ApiClient&) {
  return fail(AppError::internal("sync is not available in this build"));
}

}  // namespace tess::sync
