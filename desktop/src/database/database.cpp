#include "database/database.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "config/private_files.hpp"
#include "database/migrate.hpp"
#include "telemetry/log.hpp"

namespace tess::database {

Result<Connection> open_pooled_connection(const std::filesystem::path& path) {
  auto conn = Connection::open(path, ConnectionOptions{.busy_timeout_ms = 5000, .statement_cache_capacity = 16});
  if (!conn) return conn;
  if (auto s = conn->execute_batch("PRAGMA foreign_keys = ON;\nPRAGMA busy_timeout = 5000;"); !s) {
    return fail(std::move(s.error()));
  }
  if (auto s = conn->execute_batch("PRAGMA synchronous = NORMAL"); !s) return fail(std::move(s.error()));
  return conn;
}

Result<Database> Database::open(const std::filesystem::path& data_dir, const DatabaseOptions& options) {
  const std::filesystem::path path = data_dir / kDatabaseFileName;

  if (auto made = config::make_private_folder(path.parent_path()); !made) return fail(made.error());
  // The file is made the learner's alone before SQLite opens it; SQLite gives its journal files
  // the database's own mode. Files an earlier version left readable by others are closed off.
  if (const int fd = config::open_private_file(path, O_RDWR | O_CREAT); fd >= 0) ::close(fd);
  for (const char* suffix : {"-wal", "-shm"}) config::restrict_file(std::filesystem::path(path).concat(suffix));

  {
    auto setup = Connection::open(path);
    if (!setup) return fail(std::move(setup.error()));
    // The journal mode is recorded in the file and holds for every later connection.
    auto mode = setup->query_row("PRAGMA journal_mode = WAL", column<std::string>);
    if (!mode) return fail(std::move(mode.error()));
    if (*mode != "wal") telemetry::warn(kLogTarget, "journal mode is not WAL", {{"mode", *mode}});
  }

  PoolOptions pool_options;
  pool_options.max_size = options.pool_size.value_or(default_pool_size());
  pool_options.connection_timeout = options.connection_timeout;
  pool_options.idle_timeout = options.idle_timeout;
  pool_options.max_lifetime = options.max_lifetime;
  pool_options.maintenance_interval = options.maintenance_interval;
  auto pool = Pool::build([path] { return open_pooled_connection(path); }, pool_options);
  if (!pool) return fail(std::move(pool.error()));

  {
    auto conn = (*pool)->get();
    if (!conn) return fail(std::move(conn.error()));
    if (auto s = run_migrations(**conn, schema_migrations()); !s) return fail(std::move(s.error()));
  }

  Database db(std::make_shared<const State>(State{path, std::move(*pool)}));
  telemetry::info(kLogTarget, "local database ready", {{"path", path.string()}});
  return db;
}

Result<PooledConnection> Database::conn() const {
  if (state_->pinned) return PooledConnection::borrowed(*state_->pinned);
  return state_->pool->get();
}

Database Database::within(Connection& conn) const {
  return Database(std::make_shared<const State>(State{state_->path, state_->pool, &conn}));
}

}  // namespace tess::database
