// Single-row inserts and indexed look-ups through the store's pool and wrapper, next to the same
// statements on the bare SQLite C API (statement prepared once, reset and re-bound each time), on
// files with the same settings (WAL, synchronous NORMAL, foreign keys on).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "database/database.hpp"

namespace {

using tess::database::Database;

// The look-up benchmarks store this many rows first. As i % 100 picks the material, each of the
// 100 material ids then holds 100 rows. The insert benchmarks don't use it: the library decides
// how often their loops run.
constexpr int kRows = 10'000;

// Both sides run this same text. The raw side binds by position, so a change to the column order
// must be carried into Raw::insert.
constexpr const char* kInsert =
    "INSERT INTO paragraph_snapshots (id, session_id, material_id, page, text, hash, captured_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kLookup = "SELECT id FROM paragraph_snapshots WHERE material_id = ? AND hash = ?";
constexpr const char* kText = "A paragraph of captured text, about as long as one on a typical page of reading.";

// The random number keeps runs apart, so none opens a database left by another. The caller removes
// the folder.
std::filesystem::path fresh_dir(const char* tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / (std::string("tess-bench-") + tag + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

std::string key(const char* prefix, long i) { return prefix + std::to_string(i); }

// Active in every build, unlike assert, so calls with side effects may stand inside its argument.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
    std::abort();
  }
}

// ---- through the store ------------------------------------------------------------------------

struct Store {
  std::filesystem::path dir = fresh_dir("store");
  std::optional<Database> db;
  Store() {
    auto opened = Database::open(dir);
    check(opened.has_value(), "open");
    db.emplace(std::move(*opened));
    check(db->execute("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s', 0, 0)").has_value(), "session");
  }
  ~Store() {
    // The database has to close while its folder still exists; left to member destruction, it
    // would close only after remove_all.
    db.reset();
    std::filesystem::remove_all(dir);
  }
};

// The library may call this several times with growing iteration counts. Each call gets a fresh
// store, so ids counted from 1 never meet rows of an earlier call.
void BM_StoreInsert(benchmark::State& state) {
  Store s;
  long i = 0;
  for (auto _ : state) {
    ++i;
    auto n = s.db->execute(kInsert, key("p", i), "s", key("m", i % 100), i, kText, key("h", i), i, i);
    if (!n) state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StoreIndexedLookup(benchmark::State& state) {
  Store s;
  // One transaction gives one commit instead of 10,000, and the fill stays outside the timed loop.
  // The first failed insert ends it with that error, and the check below aborts.
  auto filled = s.db->transaction([](tess::database::Connection& c) -> tess::Status {
    for (long i = 0; i < kRows; ++i) {
      auto n = c.execute(kInsert, key("p", i), "s", key("m", i % 100), i, kText, key("h", i), i, i);
      if (!n) return tess::fail(n.error());
    }
    return {};
  });
  check(filled.has_value(), "fill");
  std::mt19937 rng(7);
  std::uniform_int_distribution<long> pick(0, kRows - 1);
  for (auto _ : state) {
    const long i = pick(rng);
    // Both keys come from the same i, so exactly one row matches: 1234 asks for m34 and h1234 and
    // finds p1234.
    auto id = s.db->query_row(kLookup, tess::database::column<std::string>, key("m", i % 100), key("h", i));
    if (!id) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(id);
  }
  state.SetItemsProcessed(state.iterations());
}

// ---- bare C API ---------------------------------------------------------------------------------

struct Raw {
  std::filesystem::path dir = fresh_dir("raw");
  sqlite3* db = nullptr;
  Raw() {
    {
      auto schema = Database::open(dir);  // the same schema, then closed
      check(schema.has_value(), "schema");
    }
    const auto path = (dir / "tessarine.sqlite").string();
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of yielding an empty database.
    // NOMUTEX is enough because one thread uses this connection.
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
          "open");
    check(sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000; PRAGMA synchronous = NORMAL;"
                           "INSERT INTO sessions (id, started_at, updated_at) VALUES ('s', 0, 0);",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "set-up");
  }
  ~Raw() {
    sqlite3_close_v2(db);
    std::filesystem::remove_all(dir);
  }
  sqlite3_stmt* prepare(const char* sql) const {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) == SQLITE_OK, "prepare");
    return s;
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes. Callers pass temporaries from key(), which are
  // gone before sqlite3_step reads them.
  void bind_text(sqlite3_stmt* s, int i, const std::string& v) const {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  // The reset comes first because SQLite refuses to bind to a statement that has been stepped and
  // not reset.
  bool insert(sqlite3_stmt* s, long i) const {
    sqlite3_reset(s);
    bind_text(s, 1, key("p", i));
    sqlite3_bind_text(s, 2, "s", 1, SQLITE_TRANSIENT);
    bind_text(s, 3, key("m", i % 100));
    sqlite3_bind_int64(s, 4, i);
    sqlite3_bind_text(s, 5, kText, -1, SQLITE_TRANSIENT);
    bind_text(s, 6, key("h", i));
    sqlite3_bind_int64(s, 7, i);
    sqlite3_bind_int64(s, 8, i);
    return sqlite3_step(s) == SQLITE_DONE;
  }
};

void BM_RawInsert(benchmark::State& state) {
  Raw r;
  sqlite3_stmt* s = r.prepare(kInsert);
  long i = 0;
  for (auto _ : state) {
    if (!r.insert(s, ++i)) state.SkipWithError("insert failed");
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations());
}

void BM_RawIndexedLookup(benchmark::State& state) {
  Raw r;
  sqlite3_stmt* ins = r.prepare(kInsert);
  sqlite3_exec(r.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (long i = 0; i < kRows; ++i) check(r.insert(ins, i), "fill");
  sqlite3_exec(r.db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(ins);
  sqlite3_stmt* s = r.prepare(kLookup);
  std::mt19937 rng(7);
  std::uniform_int_distribution<long> pick(0, kRows - 1);
  for (auto _ : state) {
    const long i = pick(rng);
    sqlite3_reset(s);
    r.bind_text(s, 1, key("m", i % 100));
    r.bind_text(s, 2, key("h", i));
    if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("lookup failed");
    // Copied at once: SQLite's pointer holds only until the statement is stepped, reset or
    // finalized.
    std::string id(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                   static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    benchmark::DoNotOptimize(id);
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_StoreInsert);
BENCHMARK(BM_RawInsert);
BENCHMARK(BM_StoreIndexedLookup);
BENCHMARK(BM_RawIndexedLookup);
