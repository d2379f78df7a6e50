/*
 * Brings a database up to date by comparing the migrations it has recorded with the compiled list
 * and running the ones it lacks. The whole history is checked before any migration runs, so a
 * mismatch or a gap stops the run with only the history table possibly created. Pending migrations
 * then run in ascending version order, each recorded by name and checksum in the transaction that
 * applies it. Those recorded values are what the next run compares, which is why a second run with
 * the same list applies nothing.
 */
#include "database/migrate.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

namespace tess::database {

namespace {

// The runner's description of a failed step: "`step`, `engine message`".
AppError step_error(std::string_view step, const AppError& cause) {
  return AppError::database("`" + std::string(step) + "`, `" + cause.text() + "`");
}

// UTC, with the fraction zero-padded to nine digits so that its place value survives: 42 ns is
// written as ".000000042Z".
std::string rfc3339_now() {
  const auto now = std::chrono::system_clock::now();
  const auto secs = std::chrono::time_point_cast<std::chrono::seconds>(now);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(nanos));
  return buf;
}

// Pads the version to at least four digits, so 10 and "fsrs6_and_policy" give
// "V0010__fsrs6_and_policy".
std::string display(std::int32_t version, std::string_view name) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "V%04d__", static_cast<int>(version));
  return buf + std::string(name);
}

constexpr std::string_view kCreateHistory =
    "CREATE TABLE IF NOT EXISTS schema_migrations("
    "version INT4 PRIMARY KEY, name VARCHAR(255), applied_on VARCHAR(255), checksum VARCHAR(255));";

}  // namespace

std::string Migration::full_name() const { return display(version, name); }

// The bytes and their order are a stored format: changing either makes every recorded checksum
// differ, and existing files are then refused. The shifts fix the byte order on any machine, so
// version 10 adds 0a 00 00 00. The six extra bytes reserved are those four and the two 0xff marks.
std::uint64_t Migration::checksum() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(name.size() + sql.size() + 6);
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.push_back(0xff);
  const auto v = static_cast<std::uint32_t>(version);
  for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  bytes.insert(bytes.end(), sql.begin(), sql.end());
  bytes.push_back(0xff);
  return siphash13(bytes);
}

Result<std::vector<AppliedMigration>> applied_migrations(Connection& conn) {
  return conn.query_all("SELECT version, name, applied_on, checksum FROM schema_migrations ORDER BY version ASC",
                        [](const Row& r) -> Result<AppliedMigration> {
                          AppliedMigration m;
                          if (auto s = r.read(m.version, m.name, m.applied_on, m.checksum); !s)
                            return fail(std::move(s.error()));
                          return m;
                        });
}

Status run_migrations(Connection& conn, std::span<const Migration> list,
                      const std::function<void(std::size_t pending)>& applying) {
  // 1. The history table.
  if (auto s = conn.transaction(TxBehavior::Deferred, [](Connection& c) { return c.execute_batch(kCreateHistory); });
      !s) {
    return fail(step_error("error asserting migrations table", s.error()));
  }

  // 2. The history.
  auto applied = conn.transaction(TxBehavior::Deferred, [](Connection& c) { return applied_migrations(c); });
  if (!applied) return fail(step_error("error getting applied migrations", applied.error()));

  // 3. Every recorded migration must be the compiled one.
  std::map<std::int32_t, const Migration*> compiled;
  for (const auto& m : list) compiled.emplace(m.version, &m);
  std::optional<std::int32_t> current;
  for (const auto& a : *applied) {
    auto it = compiled.find(a.version);
    if (it == compiled.end()) {
      return fail(AppError::database("migration " + display(a.version, a.name) + " is missing from the filesystem"));
    }
    const Migration& m = *it->second;
    // The checksum is kept and compared as decimal text, since a 64-bit unsigned value can exceed
    // SQLite's signed integer range.
    if (a.name != m.name || a.checksum != std::to_string(m.checksum())) {
      return fail(AppError::database("applied migration " + display(a.version, a.name) +
                                     " is different than filesystem one " + m.full_name()));
    }
    if (!current || a.version > *current) current = a.version;
  }

  // 4. Pending: unrecorded and above the current version; an unrecorded one below it is a gap.
  std::vector<const Migration*> pending;
  // The map iterates by ascending version, whatever the order of the list. With 1, 2 and 4
  // recorded and 1 to 5 compiled, 3 is a gap and fails the run; without the gap, only 5 would be
  // pending.
  for (const auto& [version, m] : compiled) {
    bool recorded = false;
    for (const auto& a : *applied) recorded = recorded || a.version == version;
    if (recorded) continue;
    if (current && version <= *current) {
      return fail(AppError::database("migration " + m->full_name() + " is missing from the filesystem"));
    }
    pending.push_back(m);
  }

  // 5. Each pending migration and its history row in one transaction.
  if (!pending.empty() && applying) applying(pending.size());
  for (const Migration* m : pending) {
    auto s = conn.transaction(TxBehavior::Deferred, [&](Connection& c) -> Status {
      // The batch runs inside the open transaction, so a migration's SQL must not begin or commit
      // one itself.
      if (auto b = c.execute_batch(m->sql); !b) return b;
      auto ins = c.execute("INSERT INTO schema_migrations (version, name, applied_on, checksum) VALUES (?, ?, ?, ?)",
                           m->version, m->name, rfc3339_now(), std::to_string(m->checksum()));
      if (!ins) return fail(std::move(ins.error()));
      return {};
    });
    // Stops at the first failure. If 3, 4 and 5 are pending and 4 fails, 3 stays applied, 5 is not
    // tried and the next run resumes at 4.
    if (!s) return fail(step_error("error applying update", s.error()));
  }
  return {};
}

}  // namespace tess::database
