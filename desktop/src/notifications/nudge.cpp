/*
 * Runs one reminder pass at a time on a periodic loop. A pass loads the preferences once, hands
 * that snapshot to four steps, then runs the reflection step, which loads them again and does its
 * own gate check. A step goes from its cheap tests to its queries, sends its toast and then moves
 * its anchor in the preferences file. Sending reports nothing back, so the anchor moves whether or
 * not a toast appeared. A failed query ends that step with a debug line, leaving the anchor alone,
 * so a later pass tries again.
 */
#include "notifications/nudge.hpp"

#include <array>
#include <chrono>
#include <ctime>

#include "config/prefs.hpp"
#include "database/cached.hpp"
#include "database/learning_records.hpp"
#include "database/learning_store.hpp"
#include "database/review_store.hpp"
#include "database/user_switch.hpp"
#include "json/strict.hpp"
#include "telemetry/log.hpp"
#include "text/unicode.hpp"

namespace tess::notifications {

namespace {

constexpr std::int64_t kStreakEveningS = 64'800;     // 18:00 local
constexpr std::int64_t kBacklogMinAgeMs = 64'800'000;  // 18 hours
constexpr std::string_view kDash = " \u2014 ";

// The offset in force at that instant, in seconds east of UTC with daylight saving included, so an
// old timestamp gets the offset of its own date. If the conversion fails, the time is treated as
// UTC.
std::int64_t system_utc_offset_s(std::int64_t epoch_ms) {
  std::time_t t = static_cast<std::time_t>(epoch_ms / 1000);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

std::int64_t offset_s(const NudgeServices&, std::int64_t ms) { return system_utc_offset_s(ms); }

// C++ `%` keeps the sign of the dividend; this brings the result into 0..b-1 for a positive b: -1
// mod 7 gives 6, not -1.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// Seconds since local midnight.
std::int64_t local_seconds_of_day(const NudgeServices& s, std::int64_t ms) {
  // The offset can push the sum past a day's end or below zero, and the modulo wraps it: 23:30 UTC
  // at +3600 s is 84,600 + 3,600 = 88,200, which becomes 1,800, or 00:30.
  std::int64_t local_s = ms / 1000 + offset_s(s, ms);
  return floor_mod(local_s, 86'400);
}
int local_hour_of(const NudgeServices& s, std::int64_t ms) {
  return static_cast<int>(local_seconds_of_day(s, ms) / 3600);
}

bool in_quiet_hours(const NudgeServices& s, const config::Prefs& prefs) {
  return prefs.quiet_at_hour(local_hour_of(s, s.clock->now_ms()));
}

// Re-reads the file, changes one anchor and saves the whole record.
void write_anchor(const std::function<void(config::Prefs&)>& change) {
  // Working on a fresh copy rather than the pass's snapshot keeps anchors written by earlier
  // steps, and settings changed meanwhile, from being overwritten with older values.
  auto saved = config::Prefs::update([&](config::Prefs& p) -> Status {
    change(p);
    return {};
  });
  if (!saved) {
    telemetry::warn(kSchedulerTarget, "failed to persist notification debounce state", {{"error", saved.error().debug()}});
  }
}

void show(const NudgeServices& s, const config::Prefs& prefs, NotificationKind kind, std::string_view title,
          std::string_view body, std::string_view route) {
  // The gate's quiet hours were checked by the pass with the same clock and zone.
  notify(s.app, prefs, kind, title, body, route, *s.clock);
}

// An unset callback counts as "not focused"; calling an empty std::function would throw.
bool dashboard_active(const NudgeServices& s) { return s.dashboard_active && s.dashboard_active(); }

void review_step(const NudgeServices& s, const config::Prefs& prefs) {
  if (!prefs.notify_review || dashboard_active(s)) return;
  const std::int64_t t = s.clock->now_ms();
  // At most one review nudge in 12 hours. An anchor that lies in the future, after the clock was
  // set back, also gives a small difference and holds the nudge.
  if (t - prefs.last_review_notified_at < kReviewDebounceMs) return;
  // One more than shown, to tell "50" from "more than 50".
  auto due = database::FlashcardsRepo::due(s.db, kReviewDueLimit + 1, *s.clock);
  if (!due) {
    telemetry::debug(kSchedulerTarget, "review nudge: due query failed", {{"error", due.error().debug()}});
    return;
  }
  if (due->empty()) return;
  const bool more = static_cast<std::int64_t>(due->size()) > kReviewDueLimit;
  // With 51 cards found, n is 50 and `more` is true, so the text says "50+".
  const std::size_t n = more ? static_cast<std::size_t>(kReviewDueLimit) : due->size();
  show(s, prefs, NotificationKind::Review, "Time to review", review_body(n, more), "flashcards");
  write_anchor([t](config::Prefs& p) { p.last_review_notified_at = t; });
}

void streak_step(const NudgeServices& s, const config::Prefs& prefs) {
  if (!prefs.notify_streak) return;
  if (local_seconds_of_day(s, s.clock->now_ms()) < kStreakEveningS) return;
  const std::int64_t t = s.clock->now_ms();
  // An anchor of 0 means never notified, and must not be taken for a nudge sent on 1 January 1970.
  if (prefs.last_streak_notified_at > 0 && config::utc_day(prefs.last_streak_notified_at) == config::utc_day(t)) return;
  auto streak = database::StreakInfo::compute(s.db, *s.clock);
  if (!streak) {
    telemetry::debug(kSchedulerTarget, "streak nudge: compute failed", {{"error", streak.error().debug()}});
    return;
  }
  // Nothing is at stake without a streak, or once today's activity has already secured it.
  if (streak->current < 1 || streak->today_active) return;
  show(s, prefs, NotificationKind::Streak, "Don't break your streak",
       "Your " + std::to_string(streak->current) +
           "-day streak is still alive \u2014 one review or reading keeps it going.",
       "flashcards");
  write_anchor([t](config::Prefs& p) { p.last_streak_notified_at = t; });
}

void insight_step(const NudgeServices& s, const config::Prefs& prefs) {
  if (!prefs.notify_insights) return;
  auto recs = database::RecommendationsRepo::list_active(s.db, 5);
  if (!recs) {
    telemetry::debug(kSchedulerTarget, "insight nudge: query failed", {{"error", recs.error().debug()}});
    return;
  }
  const database::Recommendation* pick = nullptr;
  for (const auto& r : *recs) {
    // The anchor here holds the creation time of a recommendation, not the time of a nudge: what
    // is not newer than the last one announced is passed over.
    if (r.created_at > prefs.last_insight_notified_at) {
      pick = &r;
      break;
    }
  }
  if (pick == nullptr) return;
  std::string body = "Tessarine has a fresh suggestion based on your recent sessions.";
  // The recommendation's own reason replaces the general sentence only when the payload yields one
  // that is not blank.
  if (auto reason = payload_reason(pick->payload_json); reason && !text::is_blank(*reason)) body = *reason;
  show(s, prefs, NotificationKind::Insight, insight_title(pick->kind), body, "recommendations");
  const std::int64_t created = pick->created_at;
  // Taking the maximum against the freshly read value means the anchor can never move backwards.
  write_anchor([created](config::Prefs& p) { p.last_insight_notified_at = std::max(p.last_insight_notified_at, created); });
}

void backlog_step(const NudgeServices& s, const config::Prefs& prefs) {
  if (!prefs.notify_backlog || dashboard_active(s)) return;
  const std::int64_t t = s.clock->now_ms();
  if (prefs.last_backlog_notified_at > 0 && config::utc_day(prefs.last_backlog_notified_at) == config::utc_day(t)) return;
  const int h = local_hour_of(s, t);
  auto recent = database::RecallsRepo::recent(s.db, 500);
  // Eight recalls or more are enough to derive the learner's usual hour. With fewer, or when the
  // query fails, the branch below uses fixed hours, 10:00 to 20:59 local.
  if (recent && recent->size() >= 8) {
    std::vector<int> hours;
    hours.reserve(recent->size());
    for (const auto& r : *recent) hours.push_back(local_hour_of(s, r.reviewed_at));
    const int p = peak_review_hour(hours);
    const int d = std::abs(h - p);
    // Hours lie on a circle, so the shorter way round counts: now 23 and peak 0 give d = 23 and
    // min(23, 1) = 1, which passes; 21 and 0 give 3, which does not.
    if (std::min(d, 24 - d) > 1) return;
  } else if (h < 10 || h > 20) {
    return;
  }
  // A limit of 1 is enough, as only emptiness matters: while any card is due, the backlog stays
  // quiet.
  auto due = database::FlashcardsRepo::due(s.db, 1, *s.clock);
  if (!due) {
    telemetry::debug(kSchedulerTarget, "backlog nudge: due query failed", {{"error", due.error().debug()}});
    return;
  }
  if (!due->empty()) return;
  const std::int64_t t2 = s.clock->now_ms();
  auto list = database::backlog::list(s.db, 50, *s.clock);
  if (!list) {
    telemetry::debug(kSchedulerTarget, "backlog nudge: query failed", {{"error", list.error().debug()}});
    return;
  }
  const database::BacklogItem* pick = nullptr;
  for (const auto& item : *list) {
    // Eligible are unmuted items whose snooze has run out and whose last reading is at least 18
    // hours old: read at 09:00, an item qualifies from 03:00 the next day.
    if (!item.muted && item.snooze_until <= t2 && item.last_read_at <= t2 - kBacklogMinAgeMs) {
      pick = &item;
      break;
    }
  }
  if (pick == nullptr) return;
  std::string label = pick->title ? std::string(text::trim(*pick->title)) : std::string();
  if (label.empty()) label = "Something you read";
  show(s, prefs, NotificationKind::Backlog, "Pick up where you left off", label + std::string(kDash) + pick->reason,
       "home");
  // A failure here is only logged. The anchor below is still written, or the next pass could send
  // the same nudge again.
  if (auto recorded = database::record_backlog_nudge(s.db, pick->material_id, *s.clock); !recorded) {
    telemetry::debug(kSchedulerTarget, "backlog nudge: failed to record nudge", {{"error", recorded.error().debug()}});
  }
  write_anchor([t](config::Prefs& p) { p.last_backlog_notified_at = t; });
}

// Pointers to members let one loop read the switch and move the anchor of whichever cadence it is
// at.
struct Cadence {
  std::string_view name;
  bool config::Prefs::*enabled;
  std::int64_t config::Prefs::*anchor;
  std::string_view title;
};
// The order is the priority. When several cadences are due at once, one is sent per pass, and the
// rest follow on later passes.
constexpr std::array<Cadence, 3> kCadences = {{
    {"daily", &config::Prefs::reflect_daily, &config::Prefs::last_reflect_daily_at, "Your daily reflection is ready"},
    {"weekly", &config::Prefs::reflect_weekly, &config::Prefs::last_reflect_weekly_at, "Your weekly reflection is ready"},
    {"monthly", &config::Prefs::reflect_monthly, &config::Prefs::last_reflect_monthly_at, "Your monthly reflection is ready"},
}};

void reflection_step(const NudgeServices& s) {
  const config::Prefs prefs = config::Prefs::load();
  if (!prefs.push_enabled || in_quiet_hours(s, prefs)) return;
  // Both callbacks are tested for being set before use; without a session or a generator there is
  // no reflection.
  if (!s.signed_in || !s.signed_in() || !s.generate_reflection) return;
  const std::int64_t t = s.clock->now_ms();
  // The due cadences are tried in order until one is generated: a cadence whose generation
  // keeps failing keeps its anchor, and must not keep the others from their turn.
  for (const auto& c : kCadences) {
    if (!(prefs.*c.enabled)) continue;
    const ReflectionWindow w = reflection_window(c.name, t);
    // A cadence is due while its anchor lies before the end of the last completed period. Sent on
    // the 2nd at 08:00 UTC, the daily one is past that day's 00:00 and stays quiet until the next
    // midnight.
    if (prefs.*c.anchor >= w.end) continue;
    cloud::api::ReflectionRequest req{std::string(c.name), w.start, w.end, false};
    auto generated = s.generate_reflection(req);
    if (!generated) {
      telemetry::debug(kSchedulerTarget, "reflection nudge: generation failed",
                 {{"error", generated.error().debug()}, {"period", std::string(c.name)}});
      continue;
    }
    std::string body(text::trim(generated->record.reflection.headline));
    if (body.empty()) body = "See what you learned and what to focus on next.";
    show(s, prefs, NotificationKind::Reflection, c.title, body, "reflection");
    auto anchor = c.anchor;
    // `t` was read before the generation, which can take a while: if midnight passes meanwhile,
    // the anchor still lies before the new period's end and that period remains due.
    write_anchor([anchor, t](config::Prefs& p) { p.*anchor = std::max(p.*anchor, t); });
    return;
  }
}

}  // namespace

std::string review_body(std::size_t n, bool more) {
  if (n == 1 && !more) return "1 card is ready to review. A quick recall keeps it in memory.";
  return std::to_string(n) + (more ? "+" : "") + " cards are ready to review. A few minutes now saves hours later.";
}

int peak_review_hour(const std::vector<int>& local_hours) {
  std::array<std::int64_t, 24> c{};
  for (int h : local_hours)
    if (h >= 0 && h < 24) ++c[static_cast<std::size_t>(h)];
  // Each hour counts double and its neighbours once, wrapping at midnight. For {9, 9, 10, 20, 20},
  // hour 9 scores 0 + 4 + 1 = 5 and hour 20 scores 4, so 9 wins.
  auto score = [&](int h) {
    return c[static_cast<std::size_t>((h + 23) % 24)] + 2 * c[static_cast<std::size_t>(h)] +
           c[static_cast<std::size_t>((h + 1) % 24)];
  };
  int p = 0;
  std::int64_t best = score(0);
  for (int h = 1; h < 24; ++h) {
    const std::int64_t sc = score(h);
    // `>=` hands a tie to the later hour; an empty list therefore gives 23. `best` must be updated
    // after this comparison.
    if (sc >= best) p = h;
    best = std::max(best, sc);
  }
  return p;
}

std::string_view insight_title(std::string_view kind) {
  if (kind == "review") return "Review due cards";
  if (kind == "drill") return "Drill a weak topic";
  if (kind == "reread") return "Re-read the material";
  if (kind == "rest") return "Take a break";
  return "New learning insight";
}

// Accepts two shapes, an object with a string "reason" or an array holding exactly one string:
// {"reason":"x"} and ["x"] both give x, while ["x","y"] gives nothing. `v` points into `parsed`,
// so the text is copied out on return.
std::optional<std::string> payload_reason(std::string_view payload_json) {
  auto parsed = json::parse(payload_json);
  if (!parsed) return std::nullopt;
  const json::Json* v = &*parsed;
  if (v->is_array()) {
    if (v->size() != 1) return std::nullopt;
    v = &(*v)[0];
    if (v->is_string()) return v->get<std::string>();
    if (v->is_null()) return std::nullopt;
    return std::nullopt;
  }
  if (!v->is_object()) return std::nullopt;
  auto it = v->find("reason");
  if (it == v->end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The end is exclusive and falls on a UTC midnight. A name other than "weekly" or "monthly" gets
// the daily window.
ReflectionWindow reflection_window(std::string_view cadence, std::int64_t t) {
  const std::int64_t day_start = t - floor_mod(t, config::kMsPerDay);
  if (cadence == "weekly") {
    // 1970-01-01 was a Thursday: days since the last Monday.
    const std::int64_t days = day_start / config::kMsPerDay;
    // Day 3 (Sunday, 4 January 1970) gives 6 mod 7 = 6, so the window ends on Monday, 29 December
    // 1969. On a Monday the result is 0 and the window ends that same day.
    const std::int64_t since_monday = floor_mod(days + 3, 7);
    const std::int64_t end = day_start - since_monday * config::kMsPerDay;
    return {end - 7 * config::kMsPerDay, end};
  }
  if (cadence == "monthly") {
    using namespace std::chrono;
    const sys_days d{days{day_start / config::kMsPerDay}};
    const year_month_day ymd{d};
    const year_month_day first{ymd.year(), ymd.month(), day{1}};
    // Subtracting from the first of the month always lands on a valid date and carries over the
    // year: January gives 1 December of the year before.
    const year_month_day prev = first - months{1};
    auto ms_of = [](const year_month_day& x) {
      return static_cast<std::int64_t>(sys_days{x}.time_since_epoch().count()) * config::kMsPerDay;
    };
    return {ms_of(prev), ms_of(first)};
  }
  return {day_start - config::kMsPerDay, day_start};
}

void nudge_pass(const NudgeServices& s) {
  // Content held back (it may be another account's) is not told of either.
  if (database::content_hold(s.db) != database::ContentHold::None) return;
  const config::Prefs prefs = config::Prefs::load();
  if (prefs.push_enabled && !in_quiet_hours(s, prefs)) {
    review_step(s, prefs);
    streak_step(s, prefs);
    insight_step(s, prefs);
    backlog_step(s, prefs);
  }
  // Called outside the block above because it repeats the switch and quiet-hours checks on newly
  // loaded preferences; time has passed during the other steps.
  reflection_step(s);
}

std::shared_ptr<runtime::PeriodicLoop> nudge_scheduler_loop(runtime::Timer& timer, runtime::Executor run_on,
                                                            std::shared_ptr<const NudgeServices> services) {
  // The callback holds a share of the services, keeping them alive for as long as the loop keeps
  // the callback.
  return runtime::PeriodicLoop::start(
      timer, kNudgeFirstPass, kNudgePeriod, [services] { nudge_pass(*services); }, std::move(run_on),
      "nudge scheduler");
}

}  // namespace tess::notifications
