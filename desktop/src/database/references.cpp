#include "database/references.hpp"

namespace tess::database {

Status require_live(Connection& conn, Table table, std::string_view id) {
  // The table name comes from the enumeration, never from the caller's text.
  const std::string sql = "SELECT 1 FROM " + std::string(table_name(table)) + " WHERE id = ?1 AND deleted = 0";
  auto found = conn.query_optional(sql, column<std::int64_t>, id);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail(AppError::not_found());
  return {};
}

Status require_live(Connection& conn, Table table, const std::optional<std::string>& id) {
  if (!id || id->empty()) return {};
  return require_live(conn, table, std::string_view(*id));
}

}  // namespace tess::database
