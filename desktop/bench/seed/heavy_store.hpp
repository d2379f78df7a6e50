#pragma once
// A heavy learner's store, built through the store's own operations (the capture paths' session,
// material and paragraph saves, card batches, reviews with the FSRS-6 update, notes, assessments,
// deferrals and deletions), with the clock of each write set to when it happened: what three
// years of daily use leave behind.

#include <cstdint>
#include <filesystem>
#include <string>

#include "error/app_error.hpp"

namespace tess::bench {

struct HeavyStoreSize {
  std::int64_t materials = 20'000;
  std::int64_t sessions = 50'000;
  std::int64_t paragraphs = 1'000'000;
  std::int64_t cards = 100'000;
  std::int64_t recalls = 1'000'000;
  std::int64_t notes = 20'000;
  std::int64_t assessments = 5'000;
  std::int64_t days = 3 * 365;

  // The same store at `share` (0.1 for a tenth) of every count but the days.
  HeavyStoreSize scaled(double share) const;
};

// Builds the store in `data_dir` (which must hold none yet), its last day ending at `end_ms`;
// progress lines go to stderr. Deterministic for a given size and end.
Status seed_heavy_store(const std::filesystem::path& data_dir, const HeavyStoreSize& size, std::int64_t end_ms);

// The name of the store of `share`: "full", "tenth", or "sample" below a tenth.
std::string heavy_store_name(double share);

// The folder of a seeded store of `share` under `root` (heavy_store_name); seeded there first
// when it holds none.
Result<std::filesystem::path> heavy_store(const std::filesystem::path& root, double share);

}  // namespace tess::bench
