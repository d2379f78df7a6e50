// The capture loop's hot path: `ParagraphsRepo::save` of a lossy 1,200-byte paragraph whose
// material holds 40 near misses (inside the byte window and the length test, about 15 % of the
// characters different), so every save reads the 40 candidates, runs the near-duplicate test on
// each and inserts. The inserted row is removed outside the timing so every save is a miss.
// Beside it, a paragraph read again (an exact hash match).

#include <benchmark/benchmark.h>

#include "lossy_paragraphs.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "database/database.hpp"
#include "database/paragraphs.hpp"

namespace {

using namespace tess::database;

constexpr int kCandidates = 40;

using tess::bench::noisy;
using tess::bench::paragraph;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
    std::abort();
  }
}

struct Store {
  std::filesystem::path dir;
  std::optional<Database> db;
  std::string text;

  Store() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("tess-bench-save-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    auto opened = Database::open(dir);
    check(opened.has_value(), "open");
    db.emplace(std::move(*opened));
    check(db->execute("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s', 1, 1)").has_value(), "session");
    check(db->execute("INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m', 'web', 1, 1)").has_value(),
          "material");
    std::mt19937 rng(42);
    text = paragraph(rng);
    for (int i = 0; i < kCandidates; ++i) {
      check(db->execute("INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, "
                        "updated_at) VALUES (?1, 's', 'm', ?2, ?1, ?3, ?3)",
                        "c" + std::to_string(i), noisy(text, 0.16, rng), static_cast<std::int64_t>(i + 1))
                .has_value(),
            "candidate");
    }
  }
  ~Store() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_ParagraphSave_LossyNearMisses(benchmark::State& state) {
  Store store;
  NewParagraph p{"s", std::string("m"), std::nullopt, store.text, "", true};
  long i = 0;
  for (auto _ : state) {
    p.hash = "fresh" + std::to_string(i++);
    auto saved = ParagraphsRepo::save(*store.db, p);
    check(saved.has_value() && saved->id.size() == 36, "save inserted");
    state.PauseTiming();
    check(store.db->execute("DELETE FROM paragraph_snapshots WHERE id = ?1", saved->id).has_value(), "cleanup");
    state.ResumeTiming();
  }
}

void BM_ParagraphSave_ReadAgain(benchmark::State& state) {
  Store store;
  NewParagraph p{"s", std::string("m"), std::nullopt, "unused", "c7", true};
  for (auto _ : state) {
    auto saved = ParagraphsRepo::save(*store.db, p);
    check(saved.has_value() && saved->id == "c7", "exact match");
  }
}

BENCHMARK(BM_ParagraphSave_LossyNearMisses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParagraphSave_ReadAgain)->Unit(benchmark::kMicrosecond);

}  // namespace
