// The reflection cache's helper over the backend's metrics record, kept apart so the rest of the
// store does not depend on the backend's records.

#include "api/types.hpp"
#include "database/cached.hpp"

namespace tess::database {

Result<std::string> ReflectionsRepo::encode_metrics(const api::ReflectionMetrics& metrics) {
  return json::write(metrics);
}

}  // namespace tess::database
