// The advert watch: markers in the player window's tree (a scripted desktop), the walk's bounds,
// and the watcher loop's misread rule in virtual time.

#include <gtest/gtest.h>

#include "media/ads/player_watch.hpp"
#include "support/result_matchers.hpp"
#include "support/scripted_desktop.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

using media::ads::ScanResult;
using namespace std::chrono_literals;

// The name is pasted into the JSON without escaping, so it must not contain a quote or a
// backslash.
std::string element(int control, const std::string& name) {
  return R"({"control": )" + std::to_string(control) + R"(, "name": ")" + name + R"("})";
}

// A player window whose root holds `children` (JSON element texts).
std::unique_ptr<test_support::ScriptedDesktop> desktop(const std::string& children) {
  // Handle 7 and pid 42 must agree with the second window that visible_player lists and with the
  // pid the tests scan for.
  auto d = test_support::ScriptedDesktop::from_json(R"({"windows": [{"handle": 7, "pid": 42, "title": "Video",
      "root": {"control": "window", "children": [)" + children + "]}}]}");
  EXPECT_THAT(d, IsOk());
  return std::move(*d);
}

// An unrelated visible window of pid 99 comes first in the list, so a scan has to choose by pid
// and not take the first entry. The lambda captures by value because it outlives this call and its
// parameters.
media::ads::WindowLister visible_player(bool visible = true, std::string title = "Video") {
  return [=]() -> std::optional<std::vector<media::ads::PlayerWindow>> {
    return std::vector<media::ads::PlayerWindow>{{3, 99, true, std::string("Other")}, {7, 42, visible, title}};
  };
}

TEST(PlayerAdvertScan, FindsMarkersByTypeAndText) {
  struct Case {
    int control;
    std::string name;
    // Whether a single word such as "Skip" may count as a marker.
    bool bare;
    ScanResult expected;
  };
  // The German name is split into two literals because a hex escape takes in every hex digit after
  // it: written as one, \x9C would also swallow the "be" of "berspringen".
  const std::vector<Case> cases = {
      {media::ads::control::Text, "Ad 1 of 2 \xC2\xB7 0:15", false, ScanResult::Advert},
      {media::ads::control::Button, "Skip", true, ScanResult::Advert},
      {media::ads::control::Button, "Skip", false, ScanResult::NoAdvert},
      {media::ads::control::Text, "Skip", true, ScanResult::NoAdvert},  // bare words only on button-like elements
      {media::ads::control::Button, "Skip Ads", false, ScanResult::Advert},
      {media::ads::control::Text, "You can always skip ad breaks here", false, ScanResult::NoAdvert},
      {media::ads::control::Text, "Skip ad now", false, ScanResult::Advert},
      {media::ads::control::Hyperlink, "Visit advertiser", false, ScanResult::Advert},
      {media::ads::control::Button, "Werbung \xC3\x9C" "berspringen", false, ScanResult::Advert},
      {50033 /* pane */, "Skip Ads", true, ScanResult::NoAdvert},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = desktop(element(c.control, c.name));
    EXPECT_EQ(media::ads::scan_player_window(visible_player(), *d, 42, c.bare), c.expected);
  }
}

TEST(PlayerAdvertScan, TheWalkStopsAtItsDepthAndNodeBudget) {
  // A marker 25 levels down is not reached; 24 levels down it is.
  auto nested = [](int levels) {
    // The marker itself is the last level, so only levels - 1 groups are wrapped round it:
    // nested(24) puts 23 groups between the root and the marker.
    std::string inner = element(media::ads::control::Text, "Ad 1 of 1");
    for (int i = 0; i < levels - 1; ++i) inner = R"({"control": "group", "children": [)" + inner + "]}";
    return inner;
  };
  // The temporary desktop lives until the end of the full expression, so it is still there while
  // the scan walks it.
  EXPECT_EQ(media::ads::scan_player_window(visible_player(), *desktop(nested(24)), 42, false), ScanResult::Advert);
  EXPECT_EQ(media::ads::scan_player_window(visible_player(), *desktop(nested(25)), 42, false), ScanResult::NoAdvert);

  telemetry::ScopedCapture logs;
  std::string many;
  // The 520 captions come before the marker and use up the budget, so the marker is not reached.
  // The marker is added without a comma, since JSON allows none after the last child.
  for (int i = 0; i < 520; ++i) many += element(media::ads::control::Text, "caption " + std::to_string(i)) + ",";
  many += element(media::ads::control::Text, "Ad 2 of 3");
  EXPECT_EQ(media::ads::scan_player_window(visible_player(), *desktop(many), 42, false), ScanResult::NoAdvert);
  EXPECT_EQ(logs.find("UI element walk hit its node budget").size(), 1u);
}

TEST(PlayerAdvertScan, NoVisibleTitledWindowIsNoWindow) {
  auto d = desktop(element(media::ads::control::Text, "Ad 1 of 2"));
  // The tree holds a marker in all three cases, so NoWindow must come from the window list: a
  // hidden window, an empty title, and a lister that gives no list. The visible window of pid 99
  // does not stand in.
  EXPECT_EQ(media::ads::scan_player_window(visible_player(false), *d, 42, false), ScanResult::NoWindow);
  EXPECT_EQ(media::ads::scan_player_window(visible_player(true, ""), *d, 42, false), ScanResult::NoWindow);
  EXPECT_EQ(media::ads::scan_player_window([] { return std::nullopt; }, *d, 42, false), ScanResult::NoWindow);
}

TEST(AdvertWatcher, AMarkerThatNeverClearsIsAMisreadAfterFiveMinutes) {
  telemetry::ScopedCapture logs;
  // The timer, the showing flag and the advert flags are declared before the watcher, so they are
  // destroyed after it.
  runtime::ManualTimer timer;
  bool showing = true;
  media::ads::AdvertFlags flags{std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false),
                         std::make_shared<std::atomic<bool>>(false)};
  // The scan reads showing by reference, which lets the test switch the marker on and off. The
  // clock is derived from the same timer, so scheduled scans and measured time advance together.
  auto w = media::ads::AdvertWatcher::start(
      timer, {}, [&](std::uint32_t, bool) { return showing ? ScanResult::Advert : ScanResult::NoAdvert; }, 42, true,
      flags, [&] { return std::chrono::steady_clock::time_point{} + timer.now(); });
  timer.advance(0ms);
  EXPECT_TRUE(flags.advert->load());
  // At exactly 300 s the marker is still believed; by 302 s it is a misread.
  timer.advance(300s);
  EXPECT_TRUE(flags.advert->load());
  timer.advance(2s);
  EXPECT_FALSE(flags.advert->load());
  // The marker is still showing for this further minute, yet the flag's change is logged once and
  // not once per scan.
  timer.advance(60s);
  EXPECT_EQ(logs.find("watch-along: the advert marker has not cleared in 5 minutes \xE2\x80\x94 treating it as a "
                      "misread and capturing again")
                .size(),
            1u);
  // Gone and back: the five minutes count again.
  showing = false;
  // Long enough for a scan to see the marker gone, which is what ends the misread.
  timer.advance(2s);
  showing = true;
  timer.advance(2s);
  EXPECT_TRUE(flags.advert->load());

  flags.watcher_stop->store(true);
  const auto scans = w->scans();
  timer.advance(10s);
  // One scan may still run after the stop flag is set. With no timer left pending, the loop has
  // ended rather than gone idle.
  EXPECT_LE(w->scans(), scans + 1);
  EXPECT_EQ(timer.pending(), 0u);
}

}  // namespace
}  // namespace tess
