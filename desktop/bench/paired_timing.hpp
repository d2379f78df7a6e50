#pragma once
// Two ways of doing comparable work timed in alternation, round by round, so that a shared
// machine's changing load falls on both alike: each round times a batch of one, then a batch of
// the other (the order swapping every round), and the figures are the medians over the rounds of
// the time per call. The ratio of the two medians is the figure to compare across runs; the
// times themselves follow the load.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace tess::bench {

struct PairedTimes {
  double first_ms = 0;
  double second_ms = 0;
  int rounds = 0;
};

// Rounds from $TESSARINE_BENCH_ROUNDS, else `fallback`.
inline int bench_rounds(int fallback = 21) {
  const char* r = std::getenv("TESSARINE_BENCH_ROUNDS");
  const int n = r != nullptr ? std::atoi(r) : 0;
  return n > 0 ? n : fallback;
}

namespace detail {

template <class F>
double batch_ms(F& f, int calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / calls;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace detail

namespace detail {
// Calls of `f` in a batch of about `target_ms` (one at least), after two calls that warm it
// (statement caches, pages).
template <class F>
int batch_size(F& f, double target_ms) {
  const double ms = std::min(batch_ms(f, 1), batch_ms(f, 1));
  return std::clamp(static_cast<int>(target_ms / std::max(ms, 1e-4)), 1, 10'000);
}
}  // namespace detail

// `first` and `second` alternated over `rounds` rounds; a batch holds as many calls as last about
// `batch_target_ms`, so that short calls are not timed one by one.
template <class A, class B>
PairedTimes alternate(A&& first, B&& second, int rounds, double batch_target_ms = 5.0) {
  const int na = detail::batch_size(first, batch_target_ms), nb = detail::batch_size(second, batch_target_ms);
  std::vector<double> as, bs;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      as.push_back(detail::batch_ms(first, na));
      bs.push_back(detail::batch_ms(second, nb));
    } else {
      bs.push_back(detail::batch_ms(second, nb));
      as.push_back(detail::batch_ms(first, na));
    }
  }
  return PairedTimes{detail::median(as), detail::median(bs), rounds};
}

// The median time per call of `f` over `rounds` batches.
template <class F>
double median_ms(F&& f, int rounds, double batch_target_ms = 5.0) {
  const int n = detail::batch_size(f, batch_target_ms);
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) times.push_back(detail::batch_ms(f, n));
  return detail::median(std::move(times));
}

}  // namespace tess::bench
