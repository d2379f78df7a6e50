/*
 * Watches a player's window for signs of an advert and publishes the answer in a shared flag. A
 * scan picks the process's window and walks its automation tree, looking for marker texts in
 * element names. AdvertWatcher repeats this as a chain: step() runs the scan on the blocking
 * executor, after_scan() judges the result on the timer and schedules the next step(), so scans of
 * one watcher do not overlap.
 */
#include "media/ads/player_watch.hpp"

#include <algorithm>

#include "media/ads/filter.hpp"
#include "telemetry/log.hpp"

namespace tess::media::ads {

namespace {

constexpr std::string_view kScanTarget = "tessarine_lib::accessibility::windows";
constexpr std::string_view kWatchTarget = "tessarine_lib::media::pipeline";

bool examined(std::int32_t type) {
  return type == control::Button || type == control::Hyperlink || type == control::MenuItem ||
         type == control::RadioButton || type == control::Text || type == control::SplitButton;
}

// Counts the bytes that are not UTF-8 continuation bytes, which for valid text is the number of
// code points.
std::size_t char_count(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Expects a name already lower-cased and collapsed. Ad markers count anywhere in any examined
// element. Skip labels are ignored in long text elements, where they may be part of ordinary
// prose. Bare skip words must be the entire name of an element other than Text, and count only
// when the caller asks for them.
bool holds_marker(std::int32_t type, const std::string& name, bool bare_skip_words) {
  auto contains = [&](std::string_view p) { return name.find(p) != std::string::npos; };
  if (std::any_of(AD_MARKERS.begin(), AD_MARKERS.end(), contains)) return true;
  const bool long_text = type == control::Text && char_count(name) >= kShortTextChars;
  if (!long_text && std::any_of(SKIP_LABELS.begin(), SKIP_LABELS.end(), contains)) return true;
  if (bare_skip_words && type != control::Text &&
      std::any_of(SKIP_WORDS.begin(), SKIP_WORDS.end(), [&](std::string_view w) { return name == w; }))
    return true;
  return false;
}

}  // namespace

// The lister holds references to both arguments, so they must outlive it. Titles are fetched for
// visible windows only; a hidden one keeps an empty optional.
WindowLister window_lister(platform::window_capture::WindowPrinter& windows, platform::foreground::ForegroundWindows& titles) {
  return [&windows, &titles]() -> std::optional<std::vector<PlayerWindow>> {
    std::vector<PlayerWindow> out;
    for (const auto& w : windows.top_level_windows()) {
      PlayerWindow p{w.handle, w.pid, w.visible, std::nullopt};
      if (w.visible) p.title = titles.window_title(w.handle);
      out.push_back(std::move(p));
    }
    return out;
  };
}

// Walks depth first, parent before children, and stops at the first marker. The visited count is
// shared by the whole recursion, so the budget limits the tree rather than one branch. False can
// therefore also mean that the budget ran out. An element without a readable type or name is not
// tested, but its children still are.
bool find_player_advert(platform::automation::Automation& automation, platform::automation::Element element, int depth,
                        std::size_t& visited, bool bare_skip_words) {
  if (depth >= kMaxDepth || visited >= kNodeBudget) return false;
  ++visited;
  if (auto type = automation.control_type(element); type && examined(*type)) {
    if (auto raw = automation.name(element); raw && !is_blank(*raw)) {
      if (holds_marker(*type, collapse_whitespace(*raw), bare_skip_words)) return true;
    }
  }
  for (auto child = automation.first_child(element); child; child = automation.next_sibling(*child)) {
    if (visited >= kNodeBudget) return false;
    if (find_player_advert(automation, *child, depth + 1, visited, bare_skip_words)) return true;
  }
  return false;
}

// Takes the first visible window of the process that has a non-empty title. Failing to get the
// automation or the root element is reported as NoWindow too.
ScanResult scan_player_window(const WindowLister& windows, platform::automation::AutomationFactory& automation,
                              std::uint32_t pid, bool bare_skip_words) {
  std::optional<platform::WindowHandle> target;
  if (windows) {
    if (auto list = windows()) {
      for (const auto& w : *list) {
        if (w.pid == pid && w.visible && w.title && !w.title->empty()) {
          target = w.handle;
          break;
        }
      }
    }
  }
  if (!target) return ScanResult::NoWindow;
  auto a = automation.create();
  if (!a) return ScanResult::NoWindow;
  auto root = a->element_from_window(*target);
  if (!root) return ScanResult::NoWindow;
  std::size_t visited = 0;
  if (find_player_advert(*a, *root, 0, visited, bare_skip_words)) return ScanResult::Advert;
  if (visited >= kNodeBudget) {
    telemetry::debug(kScanTarget, "UI element walk hit its node budget", {{"pid", pid}, {"budget", kNodeBudget}});
  }
  return ScanResult::NoAdvert;
}

std::shared_ptr<AdvertWatcher> AdvertWatcher::start(runtime::Timer& timer, runtime::Executor blocking, PlayerScan scan,
                                                    std::uint32_t pid, bool bare_skip_words, AdvertFlags flags,
                                                    std::function<std::chrono::steady_clock::time_point()> now) {
  std::shared_ptr<AdvertWatcher> w(new AdvertWatcher());
  w->timer_ = &timer;
  w->blocking_ = std::move(blocking);
  w->scan_ = std::move(scan);
  w->pid_ = pid;
  w->bare_ = bare_skip_words;
  w->flags_ = std::move(flags);
  w->now_ = std::move(now);
  // Must be set before the first schedule(), because step() locks it and gives up when it is
  // empty.
  w->self_ = w;
  w->schedule(runtime::Duration::zero(), [w] { w->step(); });
  return w;
}

// The handle is stored after the timer has accepted the task, so abort() may cancel an older
// handle in between. The aborted_ checks in step() and after_scan() stop the task in that case.
void AdvertWatcher::schedule(runtime::Duration delay, runtime::Task task) {
  auto handle = timer_->after(delay, std::move(task));
  std::lock_guard lock(mutex_);
  pending_ = handle;
}

void AdvertWatcher::abort() {
  aborted_.store(true);
  std::lock_guard lock(mutex_);
  pending_.cancel();
}

void AdvertWatcher::step() {
  if (aborted_.load() || flags_.capture_stop->load() || flags_.watcher_stop->load()) return;
  auto self = self_.lock();
  if (!self) return;
  auto job = [self] {
    ScanResult r = ScanResult::NoWindow;
    try {
      if (self->scan_) r = self->scan_(self->pid_, self->bare_);
    } catch (...) {
      r = ScanResult::NoWindow;  // a failed scan counts as no advert
    }
    // Runs even when the scan threw, or the chain would end here. Going back through the timer
    // keeps marker_since_ and warned_ out of the blocking executor.
    self->schedule(runtime::Duration::zero(), [self, r] { self->after_scan(r); });
  };
  if (blocking_) {
    blocking_(std::move(job));
  } else {
    job();
  }
}

void AdvertWatcher::after_scan(ScanResult result) {
  if (aborted_.load()) return;
  scans_.fetch_add(1);
  bool showing = false;
  if (result == ScanResult::Advert) {
    const auto t = now_();
    if (!marker_since_) marker_since_ = t;
    // A marker seen without a break for longer than kMisreadAfter stops counting as an advert, so
    // a misread label cannot hold the flag up for good. The warning is given once per such
    // stretch.
    if (t - *marker_since_ > kMisreadAfter) {
      if (!warned_) {
        warned_ = true;
        telemetry::warn(kWatchTarget,
                  "watch-along: the advert marker has not cleared in 5 minutes \xE2\x80\x94 treating it as a misread "
                  "and capturing again");
      }
    } else {
      showing = true;
    }
  } else {
    // Any other result, a failed scan included, ends the stretch, and the next marker starts a new
    // one.
    marker_since_.reset();
    warned_ = false;
  }
  flags_.advert->store(showing);
  auto self = self_.lock();
  if (!self) return;
  // The period runs from the end of one scan to the start of the next, so a slow scan delays the
  // following one.
  schedule(kScanPeriod, [self] { self->step(); });
}

}  // namespace tess::media::ads
