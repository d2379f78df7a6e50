// The backlog listing and the streak over a store of 50,000 paragraphs and 10,000 sessions, on a
// real database file in a temporary folder.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "config/clock.hpp"
#include "database/database.hpp"
#include "database/learning_store.hpp"

namespace {

using namespace tess;
using namespace tess::database;

// Fills one database with linked synthetic rows, then times read queries against it. The three
// benchmarks share the store, which the first to run builds before its timed loop. Row times are
// set back from a fixed present, and the listing and the streak take a clock held at that same
// instant, so results do not drift with the date of the run.
constexpr int kSessions = 10'000;
constexpr int kParagraphs = 50'000;
constexpr int kMaterials = 2'000;
constexpr std::int64_t kNow = 1'800'000'000'000;

struct Store {
  std::filesystem::path dir;
  std::optional<Database> db;
  Store() {
    // The random suffix keeps runs from sharing a folder; the data itself comes from the fixed
    // seed below.
    dir = std::filesystem::temp_directory_path() / ("tessarine-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    db.emplace(Database::open(dir).value());
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int64_t> ago(0, 400 * config::kMsPerDay);
    std::uniform_int_distribution<int> length(40, 600);
    // One transaction spares a commit for each of the many thousands of inserts. Parents go in
    // before the rows that name them: materials before cards, sessions before paragraphs, cards
    // before recalls.
    auto ok = db->transaction([&](Connection& c) -> Status {
      for (int m = 0; m < kMaterials; ++m) {
        auto n = c.execute(
            "INSERT INTO materials (id, kind, title, source, created_at, updated_at) "
            "VALUES (?, 'web', ?, 'system', 0, 0)",
            "m" + std::to_string(m), "Material " + std::to_string(m));
        if (!n) return fail(n.error());
        if (m % 10 == 0) {  // one material in ten already has a card
          auto f = c.execute(
              "INSERT INTO flashcards (id, material_id, prompt, answer, due_at, created_at, updated_at) "
              "VALUES (?, ?, 'q', 'a', 0, 0, 0)",
              "c" + std::to_string(m), "m" + std::to_string(m));
          if (!f) return fail(f.error());
        }
        // Independent of the card rule, so the two overlap: material 70 has both a card and a
        // backlog row, material 7 only the backlog row.
        if (m % 7 == 0) {
          auto b = c.execute(
              "INSERT INTO recall_backlog (material_id, defer_count, snooze_until, created_at, "
              "updated_at) VALUES (?, 1, 0, 0, 0)",
              "m" + std::to_string(m));
          if (!b) return fail(b.error());
        }
      }
      for (int s = 0; s < kSessions; ++s) {
        const std::int64_t start = kNow - ago(rng);
        auto n = c.execute("INSERT INTO sessions (id, started_at, ended_at, updated_at) VALUES (?, ?, ?, 0)",
                           "s" + std::to_string(s), start, start + 20 * 60'000);
        if (!n) return fail(n.error());
      }
      for (int p = 0; p < kParagraphs; ++p) {
        const int session = p % kSessions;
        // Gives each session five paragraphs, all of one material. Paragraphs 7 and 10,007 both
        // fall in session 7, and their materials are 7 / 5 = 1 and 2,001 % 2,000 = 1.
        const int material = (p / 5) % kMaterials;
        auto n = c.execute(
            "INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?, 0)",
            "p" + std::to_string(p), "s" + std::to_string(session), "m" + std::to_string(material),
            std::string(static_cast<std::size_t>(length(rng)), 'x'), "h" + std::to_string(p), kNow - ago(rng));
        if (!n) return fail(n.error());
      }
      for (int r = 0; r < kSessions; ++r) {
        auto n = c.execute(
            "INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at) "
            "VALUES (?, ?, 3, ?, 0)",
            "r" + std::to_string(r), "c" + std::to_string((r % (kMaterials / 10)) * 10), kNow - ago(rng));
        if (!n) return fail(n.error());
      }
      return {};
    });
    // Throwing from the constructor keeps a benchmark from measuring a partly filled store.
    if (!ok) throw std::runtime_error(ok.error().debug());
  }
  ~Store() {
    // The database is closed before its folder is deleted.
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Lives until the program exits, when its destructor removes the folder. Benchmarks must leave the
// rows unchanged, since later ones read them too.
Store& store() {
  static Store s;
  return s;
}

void BM_BacklogList(benchmark::State& state) {
  auto& s = store();
  const config::ManualClock clock(kNow);
  std::size_t n = 0;
  for (auto _ : state) {
    auto items = database::backlog::list(*s.db, 20, clock);
    if (!items) state.SkipWithError(items.error().debug().c_str());
    n = items->size();
    benchmark::DoNotOptimize(items);
  }
  state.counters["entries"] = static_cast<double>(n);
}

void BM_BacklogCount(benchmark::State& state) {
  auto& s = store();
  std::int64_t n = 0;
  for (auto _ : state) {
    auto count = database::backlog::count(*s.db);
    if (!count) state.SkipWithError(count.error().debug().c_str());
    n = *count;
  }
  state.counters["materials"] = static_cast<double>(n);
}

void BM_Streak(benchmark::State& state) {
  auto& s = store();
  const config::ManualClock clock(kNow);
  for (auto _ : state) {
    auto streak = StreakInfo::compute(*s.db, clock);
    if (!streak) state.SkipWithError(streak.error().debug().c_str());
    benchmark::DoNotOptimize(streak);
  }
}

BENCHMARK(BM_BacklogList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BacklogCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Streak)->Unit(benchmark::kMillisecond);

}  // namespace
