#include "text/similarity.hpp"

#include <algorithm>
#include <cstdint>

#include "text/unicode.hpp"
#include "text/word_changes.hpp"

namespace tess::text {

namespace {

bool in_window(std::size_t bytes) { return bytes >= kMinBytes && bytes <= kMaxBytes; }

// Literal similarity test in single precision.
bool similar_enough(std::size_t distance, std::size_t longer) {
  const float similarity = 1.0f - static_cast<float>(distance) / static_cast<float>(longer);
  return similarity >= kThreshold;
}

// Row buffers reused across calls on one thread: the capture paths call this per paragraph.
std::vector<std::uint32_t>& row_buffer(int which) {
  thread_local std::vector<std::uint32_t> rows[2];
  return rows[which];
}

}  // namespace

std::string normalize(std::string_view text) { return text::to_lower(text::collapse_whitespace(text)); }

Prepared prepare(std::string_view text) {
  Prepared p;
  p.normalized = normalize(text);
  p.in_window = in_window(p.normalized.size());
  if (p.in_window) p.chars = text::code_points(p.normalized);
  return p;
}

std::size_t levenshtein(std::u32string_view a, std::u32string_view b) {
  const std::size_t n = b.size();
  std::vector<std::size_t> prev(n + 1);
  std::vector<std::size_t> cur(n + 1);
  for (std::size_t j = 0; j <= n; ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= n; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j - 1] + cost, cur[j - 1] + 1, prev[j] + 1});
    }
    std::swap(prev, cur);
  }
  return prev[n];
}

std::size_t levenshtein_within(std::u32string_view a, std::u32string_view b, std::size_t max) {
  // A common prefix and suffix never change the distance.
  while (!a.empty() && !b.empty() && a.front() == b.front()) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a.remove_suffix(1);
    b.remove_suffix(1);
  }
  const std::size_t m = a.size();
  const std::size_t n = b.size();
  const std::size_t over = max == SIZE_MAX ? max : max + 1;
  const std::size_t gap = m > n ? m - n : n - m;
  if (gap > max) return over;
  if (m == 0) return n;
  if (n == 0) return m;

  // Any alignment through cell (i, j) costs at least |i - j| + |(m - i) - (n - j)|: the gap to
  // reach the cell plus the gap left after it. Only cells where that bound is within `max` can
  // lie on an alignment that passes, so j - i is kept within [lo_d, hi_d] (Ukkonen's band,
  // tightened by the remaining length difference). Cells outside count as `inf`; computed cells
  // never fall below min(true distance, inf), so the result is exact whenever it is <= max.
  const std::size_t k = std::min(max, std::max(m, n));
  const auto half = static_cast<std::ptrdiff_t>((k - gap) / 2);
  const auto delta = static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(m);
  const std::ptrdiff_t lo_d = std::min<std::ptrdiff_t>(0, delta) - half;
  const std::ptrdiff_t hi_d = std::max<std::ptrdiff_t>(0, delta) + half;
  const auto inf = static_cast<std::uint32_t>(k + 1);
  const auto sn = static_cast<std::ptrdiff_t>(n);

  auto& prev = row_buffer(0);
  auto& cur = row_buffer(1);
  prev.assign(n + 2, inf);
  cur.assign(n + 2, inf);
  for (std::ptrdiff_t j = 0; j <= std::min(sn, hi_d); ++j) prev[static_cast<std::size_t>(j)] = static_cast<std::uint32_t>(j);

  for (std::size_t i = 1; i <= m; ++i) {
    const auto si = static_cast<std::ptrdiff_t>(i);
    const auto lo = static_cast<std::size_t>(std::max<std::ptrdiff_t>(1, si + lo_d));
    const auto hi = static_cast<std::size_t>(std::min(sn, si + hi_d));
    // Column 0 (i deletions) is a real cell only while it lies inside the band.
    cur[lo - 1] = (lo == 1 && si + lo_d <= 0) ? static_cast<std::uint32_t>(i) : inf;
    std::uint32_t row_min = cur[lo - 1];
    std::uint32_t left = cur[lo - 1];
    const char32_t ca = a[i - 1];
    const std::uint32_t* up_row = prev.data();
    std::uint32_t* out = cur.data();
    for (std::size_t j = lo; j <= hi; ++j) {
      const std::uint32_t diag = up_row[j - 1] + (ca == b[j - 1] ? 0U : 1U);
      const std::uint32_t up = up_row[j] + 1U;
      std::uint32_t v = left + 1U;
      v = diag < v ? diag : v;
      v = up < v ? up : v;
      out[j] = v;
      left = v;
      row_min = v < row_min ? v : row_min;
    }
    cur[hi + 1] = inf;  // the next row reads it from above
    if (row_min >= inf) return over;
    std::swap(prev, cur);
  }
  return prev[n] >= inf ? over : prev[n];
}

std::size_t max_passing_distance(std::size_t longer) {
  if (longer == 0) return 0;
  std::size_t d = std::min(longer, longer / 10 + 2);
  while (d > 0 && !similar_enough(d, longer)) --d;
  return d;
}

bool lengths_compatible(std::size_t a_chars, std::size_t b_chars) {
  const auto longer = std::max(a_chars, b_chars);
  const auto shorter = std::min(a_chars, b_chars);
  return !(static_cast<float>(longer - shorter) > static_cast<float>(longer) * kLengthTolerance);
}

bool is_near_duplicate(const Prepared& text, std::string_view candidate) {
  if (!text.in_window) return false;
  const auto normalized = normalize(candidate);
  if (!in_window(normalized.size())) return false;
  const auto chars = text::code_points(normalized);
  if (!lengths_compatible(text.chars.size(), chars.size())) return false;
  const auto longer = std::max(text.chars.size(), chars.size());
  const auto limit = max_passing_distance(longer);
  const auto distance = levenshtein_within(text.chars, chars, limit);
  return distance <= limit && similar_enough(distance, longer);
}

bool is_near_duplicate(std::string_view a, std::string_view b) { return is_near_duplicate(prepare(a), b); }

bool is_reread(const Prepared& text, std::string_view candidate) {
  return is_near_duplicate(text, candidate) && !differs_in_words_that_matter(candidate, text.normalized);
}

bool is_near_duplicate_full_matrix(const Prepared& a, const Prepared& b) {
  if (!in_window(a.normalized.size()) || !in_window(b.normalized.size())) return false;
  const auto ca = text::code_points(a.normalized);
  const auto cb = text::code_points(b.normalized);
  if (!lengths_compatible(ca.size(), cb.size())) return false;
  return similar_enough(levenshtein(ca, cb), std::max(ca.size(), cb.size()));
}

std::optional<std::size_t> find_near_duplicate_index(std::string_view text,
                                                     std::span<const std::string_view> candidates) {
  const auto prepared = prepare(text);
  if (!prepared.in_window) return std::nullopt;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (is_reread(prepared, candidates[i])) return i;
  }
  return std::nullopt;
}

}  // namespace tess::text
