#include "commands/local_data.hpp"

#include "database/wipe.hpp"

namespace tess::commands {

Status db_clear_local_data(database::Database& db) { return database::clear_user_content(db); }

}  // namespace tess::commands
