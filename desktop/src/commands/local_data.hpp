#pragma once

#include "database/database.hpp"
#include "error/app_error.hpp"

namespace tess::commands {

// Wipes the local learning content (the wipe that keeps app_meta); null on success.
Status db_clear_local_data(database::Database& db);

}  // namespace tess::commands
