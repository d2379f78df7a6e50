#include "database/database.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "config/private_files.hpp"
#include "database/compaction.hpp"
#include "database/late_notice.hpp"
#include "database/migrate.hpp"
#include "database/user_switch.hpp"
#include "telemetry/log.hpp"

namespace tess::database {

Result<Connection> open_pooled_connection(const std::filesystem::path& path, std::shared_ptr<WriteGate> gate) {
  auto conn = Connection::open(path, ConnectionOptions{.busy_timeout_ms = 5000, .statement_cache_capacity = 16});
  if (!conn) return conn;
  if (auto s = conn->execute_batch("PRAGMA foreign_keys = ON;\nPRAGMA busy_timeout = 5000;"); !s) {
    return fail(std::move(s.error()));
  }
  if (auto s = conn->execute_batch("PRAGMA synchronous = NORMAL"); !s) return fail(std::move(s.error()));
  if (gate) {
    if (auto s = conn->set_busy_handler([gate](int count) { return gate->on_busy(count); }); !s) {
      return fail(std::move(s.error()));
    }
  }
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
  auto gate = std::make_shared<WriteGate>(options.busy_timeout);
  auto pool = Pool::build([path, gate] { return open_pooled_connection(path, gate); }, pool_options);
  if (!pool) return fail(std::move(pool.error()));

  {
    auto conn = (*pool)->get();
    if (!conn) return fail(std::move(conn.error()));
    LateNotice long_update(options.on_long_update, options.long_update_after);
    auto migrated = run_migrations(**conn, schema_migrations(), [&](std::size_t pending) {
      telemetry::info(kLogTarget, "updating the local database", {{"migrations", pending}});
      long_update.arm();
    });
    long_update.done();
    if (!migrated) return fail(std::move(migrated.error()));
    // A wipe that a crash interrupted before the file was rebuilt left the wiped text in free pages.
    if (auto s = finish_pending_compaction(**conn); !s) {
      telemetry::warn(kLogTarget, "failed to compact the database file after a wipe", {{"error", s.error().debug()}});
    }
  }

  Database db(std::make_shared<const State>(
      State{path, std::move(*pool), nullptr, std::move(gate), std::make_shared<ContentState>()}));
  // A change of account or a sign-out that an earlier run could not finish holds the content back
  // again from the start.
  if (auto s = load_content_state(db); !s) return fail(std::move(s.error()));
  telemetry::info(kLogTarget, "local database ready", {{"path", path.string()}});
  return db;
}

Result<PooledConnection> Database::conn() const {
  if (state_->pinned) return PooledConnection::borrowed(*state_->pinned);
  return state_->pool->get();
}

Database Database::within(Connection& conn) const {
  return Database(std::make_shared<const State>(State{state_->path, state_->pool, &conn, state_->gate, state_->content}));
}

}  // namespace tess::database
