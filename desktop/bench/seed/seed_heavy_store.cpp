// Seeds the heavy learner's store through the store's own operations:
//
//   bench_seed_heavy_store [--tenth] ROOT
//
// builds ROOT/full (1,000,000 paragraphs over 20,000 materials and 50,000 sessions, 100,000 cards
// with 1,000,000 reviews, 20,000 notes, 5,000 assessments over three years) or, with --tenth,
// ROOT/tenth at a tenth of every count, and says how long it took. A store already seeded there
// is kept. The main window's reads over these stores: bench_main_window_reads_bench.

#include <cstdio>
#include <string_view>

#include "seed/heavy_store.hpp"

int main(int argc, char** argv) {
  double share = 1.0;
  const char* root = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--tenth") {
      share = 0.1;
    } else if (!arg.starts_with("-") && root == nullptr) {
      root = argv[i];
    } else {
      root = nullptr;
      break;
    }
  }
  if (root == nullptr) {
    std::fprintf(stderr, "usage: %s [--tenth] ROOT\n", argv[0]);
    return 2;
  }
  auto dir = tess::bench::heavy_store(root, share);
  if (!dir) {
    std::fprintf(stderr, "seeding failed: %s\n", dir.error().fmt().c_str());
    return 1;
  }
  std::printf("%s\n", dir->c_str());
  return 0;
}
