#pragma once
// The backlog of materials read but never turned into flashcards: the revisit priority and the
// learner-facing "why this, why now" sentence of each entry, the cool-offs of deferrals and
// nudges, and the ranking of a listing. Pure functions of their inputs; `now` is always passed in.

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tess::database {

// Least number of captured characters (sum over the material's live paragraphs) of an entry.
inline constexpr std::int64_t MIN_CAPTURED_CHARS = 400;
inline constexpr std::int64_t kDefaultListLimit = 20;
inline constexpr std::int64_t kMaxListLimit = 200;
// Cool-off of the n-th deferral, in days: 1, 3, 7, then 21 for the fourth and every later one.
inline constexpr std::array<std::int64_t, 4> kCoolOffDays = {1, 3, 7, 21};
// The deferral that brings the count to this or more mutes the material.
inline constexpr std::int64_t kMuteAfterDeferrals = 4;
inline constexpr std::int64_t kNudgeSnoozeMs = 259'200'000;  // 3 days
// "Not now" against a session looks at the session's newest paragraphs, at most this many.
inline constexpr std::int64_t kSessionParagraphsRead = 200;

// Timing factor of the revisit priority for an age in days: 0 up to 0; then a warm-up (time
// constant 0.75 days) times a decay halving every 21 days, normalised to peak just under 1.
double timing_factor(double days);
// Damping by the number of postponements: 1.0, 0.7, 0.45, then 0.25.
double defer_damping(std::int64_t defer_count);

// The revisit priority in 0..1: max(investment, 0.15) x timing x damping, where investment
// weighs coming back (sessions), reading time and captured characters.
double revisit_score(std::int64_t age_ms, std::int64_t captured_chars, std::int64_t read_ms,
                     std::int64_t session_count, std::int64_t defer_count);

// "1 day ago", "3 days ago".
std::string ago_text(std::int64_t count, std::string_view unit);
// "just now" below one hour (negative ages too), else hours, days, weeks (from 14 days) or
// months (from 60 days) ago, counts rounded down.
std::string age_text(std::int64_t age_ms);
// The reading time: none below 2 minutes, "7 min" below an hour, then "1h 5m" or "2 hours".
std::optional<std::string> duration_text(std::int64_t read_ms);

// The one sentence that says why this material and why now; the Home card and the backlog
// notification both show it.
std::string revisit_reason(std::int64_t age_ms, std::int64_t read_ms, std::int64_t session_count,
                           std::int64_t defer_count);

// The age of a reading at `now_ms`: now - last read, held to the 64-bit range.
std::int64_t age_at(std::int64_t now_ms, std::int64_t last_read_at);

// Score and reason of one entry at `now_ms` (age = now - last read).
struct Revisit {
  double score;
  std::string reason;
};
Revisit assess(std::int64_t now_ms, std::int64_t last_read_at, std::int64_t captured_chars, std::int64_t read_ms,
               std::int64_t session_count, std::int64_t defer_count);

// The cool-off of a deferral, in ms, from the count before it.
std::int64_t cool_off_ms(std::int64_t previous_count);

// What one deferral writes: the count plus one, snoozed for its cool-off from now, muted from
// the fourth deferral on (recomputed each time, so it also clears an earlier mute below four).
struct Deferral {
  std::int64_t defer_count;
  std::int64_t snooze_until;
  bool muted;
  friend bool operator==(const Deferral&, const Deferral&) = default;
};
Deferral next_deferral(std::int64_t previous_count, std::int64_t now_ms);

// The snooze after a nudge: three days from now, never shortening a longer stored cool-off.
std::int64_t snooze_after_nudge(std::int64_t stored_snooze_until, std::int64_t now_ms);
// The snooze after (un)muting: un-muting clears any outstanding cool-off, muting keeps it.
constexpr std::int64_t snooze_after_mute(bool muted, std::int64_t stored_snooze_until) {
  return muted ? stored_snooze_until : 0;
}

// The best `limit` of a stream of entries (any record with a double `score`), offered in their
// order: highest score first in the total order of doubles, equal scores in the order offered.
// Only the entries kept are held, so a whole backlog is never stored to keep twenty of it.
template <class T>
  requires requires(const T& t) { { t.score } -> std::convertible_to<double>; }
class TopRanked {
 public:
  explicit TopRanked(std::int64_t limit) : limit_(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0))) {}

  // Whether an entry of this score would be kept now; one that would not need not be built.
  bool admits(double score) const {
    if (kept_.size() < limit_) return true;
    return limit_ > 0 && key(score) > kept_.front().key;
  }

  void offer(T entry) {
    if (!admits(entry.score)) return;
    Slot slot{key(entry.score), offered_++, std::move(entry)};
    if (kept_.size() == limit_) {
      // The worst kept entry leaves for the new one.
      std::pop_heap(kept_.begin(), kept_.end(), better);
      kept_.back() = std::move(slot);
    } else {
      kept_.push_back(std::move(slot));
    }
    std::push_heap(kept_.begin(), kept_.end(), better);
  }

  // The kept entries, best first.
  std::vector<T> take() && {
    std::sort(kept_.begin(), kept_.end(), better);
    std::vector<T> out;
    out.reserve(kept_.size());
    for (auto& slot : kept_) out.push_back(std::move(slot.entry));
    kept_.clear();
    return out;
  }

 private:
  struct Slot {
    std::int64_t key;
    std::size_t order;
    T entry;
  };
  // The IEEE total order of a double as a signed integer key.
  static std::int64_t key(double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  }
  // As a heap's order, so that the heap's top is the worst entry kept.
  static bool better(const Slot& a, const Slot& b) { return a.key != b.key ? a.key > b.key : a.order < b.order; }

  std::size_t limit_;
  std::size_t offered_ = 0;
  std::vector<Slot> kept_;
};

}  // namespace tess::database
