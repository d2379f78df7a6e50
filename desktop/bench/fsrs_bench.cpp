// The FSRS-6 review update and retrievability over a collection of 100,000 reviewed cards.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "config/clock.hpp"
#include "database/fsrs.hpp"

namespace {

using namespace tess::database;

// Times two passes over one fixed set of synthetic cards: a full review update of each card, and a
// recall estimate for the ones reviewed before. Both benchmarks fetch the shared set ahead of
// their timed loop, so building it is not measured, and both reduce their results to a sum the
// optimiser must keep.
constexpr std::size_t kCards = 100'000;
constexpr std::int64_t kNow = 1'800'000'000'000;

const std::vector<MemoryState>& cards() {
  // Built on the first call and then shared; the fixed seed repeats the same draws from run to
  // run.
  static const std::vector<MemoryState> c = [] {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> stability(0.2, 400.0);
    std::uniform_real_distribution<double> difficulty(1.0, 10.0);
    std::uniform_int_distribution<std::int64_t> ago(0, 200 * tess::config::kMsPerDay);
    std::vector<MemoryState> v;
    v.reserve(kCards);
    for (std::size_t i = 0; i < kCards; ++i) {
      MemoryState m{stability(rng), difficulty(rng), static_cast<std::int64_t>(i % 9), kNow - ago(rng)};
      // Indices 0, 10, 20 and so on lose their review time, leaving 90,000 cards with one.
      if (i % 10 == 0) m.last_reviewed_at.reset();  // never reviewed
      v.push_back(m);
    }
    return v;
  }();
  return c;
}

void BM_FsrsReview_100k(benchmark::State& state) {
  const auto& c = cards();
  const FsrsParams params;
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
      // Ratings cycle through 1 to 4: card 5 gets 1 + 5 % 4 = 2.
      const auto u = review(params, c[i], static_cast<Rating>(1 + i % 4), kNow);
      sum += u.stability;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCards));
}

void BM_FsrsRetrievability_100k(benchmark::State& state) {
  const auto& c = cards();
  const ForgettingCurve curve(FSRS6_DEFAULT_WEIGHTS[20]);
  for (auto _ : state) {
    double sum = 0;
    for (const auto& card : c) {
      if (card.last_reviewed_at) sum += curve.retrievability_at(card.stability, *card.last_reviewed_at, kNow);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCards));
}

BENCHMARK(BM_FsrsReview_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FsrsRetrievability_100k)->Unit(benchmark::kMillisecond);

}  // namespace
