#pragma once
// The decisions of the paragraph save that need no database: when the near-duplicate test runs,
// and which of the material's stored snapshots it looks at.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "text/similarity.hpp"

namespace tess::database {

// The near-duplicate test looks at the material's newest live snapshots, at most this many.
inline constexpr std::size_t kNearDuplicateCandidates = 40;

// Whether a paragraph without an exact hash match goes through the near-duplicate test: only
// lossy text (OCR of a capture area or a camera frame) that belongs to a material.
constexpr bool wants_near_duplicate_test(bool has_material, bool lossy) { return has_material && lossy; }

// The newest near duplicate of `text` among the material's live snapshots given newest first;
// only the first kNearDuplicateCandidates of them take part.
template <class T>
  requires requires(const T& c) { std::string_view(c.text); }
std::optional<T> newest_near_duplicate(std::string_view text, std::vector<T> newest_first) {
  if (newest_first.size() > kNearDuplicateCandidates) {
    newest_first.erase(newest_first.begin() + kNearDuplicateCandidates, newest_first.end());
  }
  return text::find_near_duplicate(text, std::move(newest_first));
}

}  // namespace tess::database
