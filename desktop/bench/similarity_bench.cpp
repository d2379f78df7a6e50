// The paragraph save's near-duplicate test: a lossy 1,200-byte paragraph against the 40 newest
// snapshots of its material, all near misses (inside the byte window and the length test, but
// about 15 % of the characters differ once lower-cased), so every candidate reaches the edit
// distance and none passes: the search never stops early at a match.

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "lossy_paragraphs.hpp"

#include "text/similarity.hpp"

namespace {

using namespace tess::text;

constexpr std::size_t kCandidates = 40;

using tess::bench::noisy;
using tess::bench::paragraph;

struct Fixture {
  std::string text;
  std::vector<std::string> candidates;
  std::vector<std::string_view> views;

  Fixture() {
    std::mt19937 rng(42);
    text = paragraph(rng);
    for (std::size_t i = 0; i < kCandidates; ++i) candidates.push_back(noisy(text, 0.16, rng));
    for (const auto& c : candidates) views.push_back(c);
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_NearDuplicate_Banded(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto found = find_near_duplicate_index(f.text, f.views);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCandidates));
}

void BM_NearDuplicate_FullMatrix(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    const auto text = prepare(f.text);
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < f.views.size() && !found; ++i) {
      if (is_near_duplicate_full_matrix(text, prepare(f.views[i]))) found = i;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCandidates));
}

BENCHMARK(BM_NearDuplicate_Banded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearDuplicate_FullMatrix)->Unit(benchmark::kMicrosecond);

}  // namespace
