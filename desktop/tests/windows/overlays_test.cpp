// The tracking card, HUD and assessment prompt commands through their JSON payloads, over a
// scripted window system and a temporary preferences file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "config/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "support/window_shell.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

using platform::windows::Monitor;
using platform::windows::PhysicalPosition;
using platform::windows::PhysicalSize;
using Op = platform::windows::RecordingWindowManager::Op;
using Window = platform::windows::RecordingWindowManager::Window;
using test_support::TempDataHome;
using test_support::WindowShell;

// A 400x232 card without a remembered place goes to 760,64 here, the position many tests below
// expect.
const Monitor kFullHd{0, 0, 1920, 1080, 1.0};

// Starts hidden, so that presenting it has to ask for a show. The default size equals the card
// size that most tests request.
Window hidden_window(PhysicalPosition at = {}, PhysicalSize outer = {400, 232}) {
  Window w;
  w.position = at;
  w.outer = outer;
  return w;
}

// Saves a fresh set of preferences, so all other settings go back to their defaults and an empty
// argument clears that coordinate. A failed assertion here leaves only this helper; the calling
// test goes on.
void remember(std::optional<double> fx, std::optional<double> fy) {
  config::Prefs p;
  p.overlay_x = fx;
  p.overlay_y = fy;
  ASSERT_TRUE(config::Prefs::save(p));
}

// Makes every later save of the preferences fail: a folder stands where the temporary file goes.
void break_saves(const TempDataHome& home) {
  // The inner folder keeps the obstacle from being empty, so a plain remove cannot clear it. The
  // preferences file itself is untouched and can still be loaded. Call this after any `remember`
  // the test needs, because that saves as well.
  std::filesystem::create_directories(home.data_dir() / "prefs.json.tmp" / "in-the-way");
}

// Matching by prefix lets a test ask about a kind of request, such as "position:", without naming
// the window or the numbers.
bool has_request(const WindowShell& shell, std::string_view prefix) {
  auto r = shell.windows.requests();
  return std::any_of(r.begin(), r.end(), [&](const std::string& s) { return s.starts_with(prefix); });
}

// Builds the expected error through AppError itself, so that comparing the dumped text checks kind
// and message at once.
std::string internal(std::string_view text) { return AppError::internal(std::string(text)).serialize().dump(); }

// The order of the requests is part of the contract. The size comes before the position because
// the place depends on how large the card is, and the show comes last so the card does not appear
// at its old size or place. A command without a result answers JSON null.
TEST(TrackerPresent, SizesPlacesAndShowsWithoutFocus) {
  TempDataHome home;
  WindowShell shell;
  shell.windows.add_monitor(kFullHd, true);
  shell.windows.set_cursor({{500, 500}});
  shell.windows.add_window("tracker", hidden_window());
  EXPECT_EQ(shell.ok("tracker_present", R"({"width": 400, "height": 232})"), "null");
  EXPECT_EQ(shell.windows.requests(),
            (std::vector<std::string>{"size:tracker=400x232", "position:tracker=760,64", "all_workspaces:tracker=true",
                                      "always_on_top:tracker=true", "show:tracker"}));
  auto w = shell.windows.window("tracker");
  EXPECT_TRUE(w->visible && w->always_on_top && w->all_workspaces);
  // Presenting must not take the keyboard away from the window the user is working in.
  EXPECT_FALSE(w->focused);
}

// Width is held to 220 to 640 and height to 56 to 600, in logical pixels. A fraction inside the
// limits passes through unrounded, as 312.5 shows.
TEST(TrackerPresent, SizeIsClampedToTheCardLimits) {
  TempDataHome home;
  struct Case {
    const char* args;
    const char* size;
  };
  const Case cases[] = {
      {R"({"width": 100, "height": 10})", "size:tracker=220x56"},
      {R"({"width": 1000, "height": 900})", "size:tracker=640x600"},
      {R"({"width": 312.5, "height": 57})", "size:tracker=312.5x57"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    WindowShell shell;
    shell.windows.add_monitor(kFullHd, true);
    shell.windows.add_window("tracker", hidden_window());
    shell.ok("tracker_present", c.args);
    // The size is the first request of a presentation; the others are not looked at here.
    EXPECT_EQ(shell.windows.requests().front(), c.size);
  }
}

// The window starts out visible on purpose: with the overlay switched off the command neither
// shows nor hides it, and still reports success.
TEST(TrackerPresent, SwitchedOffLeavesTheWindowAlone) {
  TempDataHome home;
  config::Prefs off;
  off.tracking_overlay = false;
  ASSERT_TRUE(config::Prefs::save(off));
  WindowShell shell;
  shell.windows.add_monitor(kFullHd, true);
  shell.windows.add_window("tracker", true);
  EXPECT_EQ(shell.ok("tracker_present", R"({"width": 400, "height": 232})"), "null");
  EXPECT_TRUE(shell.windows.requests().empty());
  EXPECT_EQ(shell.windows.visible("tracker"), true);
}

// A remembered place is applied to the monitor the card is on, then to the pointer's, then to the
// primary. Without a remembered place the card's own position plays no part: the pointer's monitor
// is tried first, then the primary.
TEST(TrackerPresent, PlacementFollowsTheRememberedPositionAndItsMonitor) {
  TempDataHome home;
  const Monitor left{-1920, 0, 1920, 1080, 1.0};
  struct Case {
    const char* what;
    std::optional<double> fx, fy;
    PhysicalPosition card_at;  // where the card is before it is placed
    std::optional<platform::windows::PointerPosition> pointer;
    std::string position;
  };
  // On the left monitor the middle is -1920 + 960 = -960 and the default is -1920 + 760 = -1160.
  // The fractions 0.95 give 1824,1026, which clamping brings back to 1520,848 so that the whole
  // card stays visible.
  const Case cases[] = {
      {"remembered middle", 0.5, 0.5, {10, 10}, {{100, 100}}, "position:tracker=960,540"},
      {"remembered near the corner is clamped", 0.95, 0.95, {10, 10}, {{100, 100}}, "position:tracker=1520,848"},
      // The remembered fractions are of the card's own monitor, not of the one under the pointer.
      {"remembered on the card's monitor", 0.5, 0.5, {-1000, 10}, {{100, 100}}, "position:tracker=-960,540"},
      // Off every monitor: the pointer's monitor, then the primary.
      {"remembered, card off-screen", 0.5, 0.5, {9000, 9000}, {{-5, 5}}, "position:tracker=-960,540"},
      {"remembered, card off-screen, no pointer", 0.5, 0.5, {9000, 9000}, std::nullopt, "position:tracker=960,540"},
      {"only overlay_x counts as none", 0.1, std::nullopt, {-1000, 10}, {{100, 100}}, "position:tracker=760,64"},
      {"default on the monitor under the pointer",
       std::nullopt,
       std::nullopt,
       {10, 10},
       {{-5, 5}},
       "position:tracker=-1160,64"},
      {"default on the primary without a pointer",
       std::nullopt,
       std::nullopt,
       {-1000, 10},
       std::nullopt,
       "position:tracker=760,64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one data folder, so each overwrites both coordinates, empty ones included;
    // otherwise the place of the row before would leak in.
    remember(c.fx, c.fy);
    WindowShell shell;
    shell.windows.add_monitor(kFullHd, true);
    shell.windows.add_monitor(left);
    shell.windows.set_cursor(c.pointer);
    shell.windows.add_window("tracker", hidden_window(c.card_at));
    shell.ok("tracker_present", R"({"width": 400, "height": 232})");
    // Request 0 is the size, request 1 the position. With `at`, a missing position raises an
    // exception instead of reading past the end.
    EXPECT_EQ(shell.windows.requests().at(1), c.position);
  }
}

// The card would span rows 64 to 296. A window top at 250 puts the content at 370, clear of the
// card, which stays at 64. A top at 150 puts it at 270, inside the card, which therefore moves
// down to 270.
TEST(TrackerPresent, DefaultPlaceKeepsClearOfTheWindowBeingRead) {
  TempDataHome home;
  struct Case {
    const char* what;
    std::optional<platform::ScreenEdges> focused;
    bool query_fails;
    std::string position;
  };
  const Case cases[] = {
      {"a maximised browser: below its tab strip and address bar", platform::ScreenEdges{0, 0, 1920, 1080}, false,
       "position:tracker=760,120"},
      {"a browser lower down: above it, over its top rows at most", platform::ScreenEdges{100, 250, 1500, 1000}, false,
       "position:tracker=760,64"},
      {"a browser near the top: below its top rows", platform::ScreenEdges{100, 150, 1500, 1000}, false,
       "position:tracker=760,270"},
      {"a browser near the bottom: clear of it", platform::ScreenEdges{0, 900, 1920, 1080}, false,
       "position:tracker=760,64"},
      {"no window of another application in front", std::nullopt, false, "position:tracker=760,64"},
      {"the query fails: the monitor's top", platform::ScreenEdges{100, 250, 1500, 1000}, true,
       "position:tracker=760,64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowShell shell;
    shell.windows.add_monitor(kFullHd, true);
    shell.windows.set_cursor({{500, 500}});
    shell.windows.set_focused_window(c.focused);
    // Set after the window's edges, so this row has a window in front whose edges cannot be read.
    // The command still has to succeed.
    if (c.query_fails) shell.windows.fail(Op::FocusedWindow, "no answer");
    shell.windows.add_window("tracker", hidden_window());
    EXPECT_EQ(shell.ok("tracker_present", R"({"width": 400, "height": 232})"), "null");
    EXPECT_EQ(shell.windows.requests().at(1), c.position);
  }
  // A remembered place is the learner's: the window being read does not move it.
  remember(0.5, 0.5);
  // The place is stored only after the loop, because the rows above need preferences without one.
  // At 960,540 the card lies in the middle of this window's content and must stay there all the
  // same.
  WindowShell shell;
  shell.windows.add_monitor(kFullHd, true);
  shell.windows.set_focused_window(platform::ScreenEdges{100, 250, 1500, 1000});
  shell.windows.add_window("tracker", hidden_window());
  shell.ok("tracker_present", R"({"width": 400, "height": 232})");
  EXPECT_EQ(shell.windows.requests().at(1), "position:tracker=960,540");
}

// Placing the card is best effort: without a monitor or a readable size it is skipped and the
// command succeeds. Only the show decides whether the command fails.
TEST(TrackerPresent, FailedQueriesLeaveTheCardInPlaceAndAFailedShowIsInternal) {
  TempDataHome home;
  {
    WindowShell shell;  // no monitor at all
    shell.windows.add_window("tracker", hidden_window());
    EXPECT_EQ(shell.ok("tracker_present", R"({"width": 400, "height": 232})"), "null");
    EXPECT_FALSE(has_request(shell, "position:"));
    EXPECT_EQ(shell.windows.visible("tracker"), true);
  }
  {
    WindowShell shell;
    shell.windows.add_monitor(kFullHd, true);
    shell.windows.add_window("tracker", hidden_window());
    // Without the outer size no place can be worked out, so no position is requested. The failed
    // resize is not reported to the caller either.
    shell.windows.fail(Op::OuterSize, "size unknown");
    shell.windows.fail(Op::SetSize, "cannot resize");
    EXPECT_EQ(shell.ok("tracker_present", R"({"width": 400, "height": 232})"), "null");
    EXPECT_FALSE(has_request(shell, "position:"));
  }
  {
    WindowShell shell;
    shell.windows.add_monitor(kFullHd, true);
    shell.windows.add_window("tracker", hidden_window());
    // Two steps fail, and the error names the show. The refused always-on-top setting does not
    // reach the caller and does not keep the show from being tried.
    shell.windows.fail(Op::Show, "no surface");
    shell.windows.fail(Op::SetAlwaysOnTop, "refused");
    auto r = shell.call("tracker_present", R"({"width": 400, "height": 232})");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.dump(), internal("no surface"));
  }
}

// A window that is already visible gets just the two attributes. The missing show request is what
// this test is about.
TEST(ShowOverlay, AlreadyVisibleGetsItsAttributesAgainAndIsNotShownAgain) {
  TempDataHome home;
  WindowShell shell;
  shell.windows.add_window("hud", true);
  EXPECT_EQ(shell.ok("hud_present"), "null");
  EXPECT_EQ(shell.windows.requests(), (std::vector<std::string>{"all_workspaces:hud=true", "always_on_top:hud=true"}));

  // A visibility that cannot be read counts as hidden.
  shell.windows.clear_requests();
  // The window is in fact still visible. When the question fails, the command shows it again
  // rather than risk leaving it hidden.
  shell.windows.fail(Op::IsVisible, "unknown");
  shell.ok("hud_present");
  EXPECT_EQ(shell.windows.requests().back(), "show:hud");
}

// The deltas are logical and the window's scale is 1.5, so 3 becomes 4.5 and is rounded to 5.
// Clamping looks at the new corner: 1000 + 1950 = 2950 lies on the right monitor, where y = 500 +
// 450 = 950 is held to 1080 - 232 = 848. The bottom limit of the scaled monitor would have been
// 1388.
TEST(TrackerMove, ScaledRoundedAndKeptOnAMonitor) {
  TempDataHome home;
  const Monitor scaled{0, 0, 2880, 1620, 1.5};
  const Monitor right{2880, 0, 1920, 1080, 1.0};
  struct Case {
    const char* what;
    PhysicalPosition from;
    const char* args;
    std::string to;
  };
  const Case cases[] = {
      {"4.5 rounds away from zero", {1000, 500}, R"({"dx": 3, "dy": 0})", "position:tracker=1005,500"},
      {"and so does -4.5", {1000, 500}, R"({"dx": -3, "dy": -3})", "position:tracker=995,495"},
      {"past the left edge stops at it", {10, 500}, R"({"dx": -100, "dy": 0})", "position:tracker=0,500"},
      // The new corner is on the right monitor: clamped there, not on the card's current one.
      {"onto the next monitor", {1000, 500}, R"({"dx": 1300, "dy": 300})", "position:tracker=2950,848"},
      // Outside every monitor: clamped on the card's current one.
      {"outside every monitor", {1000, 500}, R"({"dx": 0, "dy": -2000})", "position:tracker=1000,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowShell shell;
    shell.windows.add_monitor(scaled, true);
    shell.windows.add_monitor(right);
    Window w = hidden_window(c.from);
    // The factor for the deltas is asked of the window, so it is set here besides the monitor's
    // own scale.
    w.scale = 1.5;
    shell.windows.add_window("tracker", w);
    EXPECT_EQ(shell.ok("tracker_move", c.args), "null");
    EXPECT_EQ(shell.windows.requests(), std::vector<std::string>{c.to});
  }
  // Nothing of a drag is written.
  EXPECT_FALSE(std::filesystem::exists(home.prefs_path()));
}

// Clamping needs a monitor, but moving does not: without one the rounded deltas are simply added,
// -50 - 10 = -60 and -50 + 11 = -39.
TEST(TrackerMove, WithoutMonitorsUnclampedAndWithoutReadsNotAtAll) {
  TempDataHome home;
  {
    WindowShell shell;
    shell.windows.add_window("tracker", hidden_window({-50, -50}));
    shell.ok("tracker_move", R"({"dx": -10.4, "dy": 10.5})");
    EXPECT_EQ(shell.windows.requests(), std::vector<std::string>{"position:tracker=-60,-39"});
  }
  // Position, size and scale are all needed for a move. If one cannot be read the card stays where
  // it is and the command still succeeds, so a drag is not interrupted by an error.
  for (Op op : {Op::OuterPosition, Op::OuterSize, Op::ScaleFactor}) {
    WindowShell shell;
    shell.windows.add_monitor(kFullHd, true);
    shell.windows.add_window("tracker", hidden_window({100, 100}));
    shell.windows.fail(op, "cannot read");
    EXPECT_EQ(shell.ok("tracker_move", R"({"dx": 5, "dy": 5})"), "null");
    EXPECT_TRUE(shell.windows.requests().empty());
  }
}

// The fractions may lie outside 0 to 1, since a card can hang over an edge: x = -10 is stored as a
// negative number. Clamping is left to the next presentation.
TEST(TrackerCommitPosition, StoresUnclampedFractionsOfTheCurrentMonitor) {
  TempDataHome home;
  WindowShell shell;
  shell.windows.add_monitor(kFullHd, true);
  shell.windows.add_monitor({1920, 0, 2560, 1440, 1.0});
  shell.windows.add_window("tracker", hidden_window({-10, 108}));
  EXPECT_EQ(shell.ok("tracker_commit_position"), "null");
  config::Prefs p = config::Prefs::load();
  // Both values must be there before they are read through below.
  ASSERT_TRUE(p.overlay_x && p.overlay_y);
  EXPECT_DOUBLE_EQ(*p.overlay_x, -10.0 / 1920);
  EXPECT_DOUBLE_EQ(*p.overlay_y, 0.1);

  // On the second monitor: fractions of that one; the next presentation comes back there.
  ASSERT_TRUE(shell.ok("tracker_move", R"({"dx": 2500, "dy": 0})") == "null");
  shell.ok("tracker_commit_position");
  p = config::Prefs::load();
  // The move took the card from -10 to 2490, which is 570 pixels into the second monitor. Measured
  // against the first one it would be a fraction above 1.
  EXPECT_DOUBLE_EQ(*p.overlay_x, (2490.0 - 1920) / 2560);
  shell.windows.clear_requests();
  shell.ok("tracker_present", R"({"width": 400, "height": 232})");
  // The full round trip: 570 / 2560 of the width and 108 / 1440 of the height lead back to the
  // same pixel, because the card is still on the monitor the fractions were taken from.
  EXPECT_EQ(shell.windows.requests().at(1), "position:tracker=2490,108");
}

// A position that cannot be worked out is no error, and no preferences file appears. A failed save
// is one, as the last part shows.
TEST(TrackerCommitPosition, NothingStoredWithoutAPositionOrAMonitor) {
  TempDataHome home;
  {
    WindowShell shell;  // the card overlaps no monitor
    shell.windows.add_window("tracker", hidden_window());
    EXPECT_EQ(shell.ok("tracker_commit_position"), "null");
  }
  {
    WindowShell shell;
    shell.windows.add_monitor(kFullHd, true);
    shell.windows.add_window("tracker", hidden_window());
    shell.windows.fail(Op::OuterPosition, "cannot read");
    EXPECT_EQ(shell.ok("tracker_commit_position"), "null");
  }
  // Checked after both attempts, which share the data folder: neither may have created the file.
  EXPECT_FALSE(std::filesystem::exists(home.prefs_path()));

  WindowShell shell;
  shell.windows.add_monitor(kFullHd, true);
  shell.windows.add_window("tracker", hidden_window());
  // Now the position and the monitor are readable, so a save is really tried, and its failure
  // becomes the command's error.
  break_saves(home);
  auto r = shell.call("tracker_commit_position");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error["kind"], "Internal");
}

// The preferences are cleared before the card is moved. If the save fails the card stays put, so
// the screen and the stored place do not drift apart.
TEST(TrackerResetPosition, ForgetsAndRecentresOrFailsWithoutMoving) {
  TempDataHome home;
  remember(0.9, 0.9);
  WindowShell shell;
  shell.windows.add_monitor(kFullHd, true);
  shell.windows.set_cursor({{10, 10}});
  shell.windows.add_window("tracker", hidden_window({1500, 900}));
  EXPECT_EQ(shell.ok("tracker_reset_position"), "null");
  EXPECT_FALSE(config::Prefs::load().overlay_x);
  EXPECT_FALSE(config::Prefs::load().overlay_y);
  // A reset asks for the position and nothing else: no size, no attributes, no show.
  EXPECT_EQ(shell.windows.requests(), std::vector<std::string>{"position:tracker=760,64"});
  EXPECT_EQ(shell.windows.visible("tracker"), false);  // placed, not shown

  // This has to come before `break_saves`, which would make this save fail too.
  remember(0.9, 0.9);
  shell.windows.clear_requests();
  break_saves(home);
  auto r = shell.call("tracker_reset_position");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error["kind"], "Internal");
  EXPECT_TRUE(shell.windows.requests().empty());
  // The old place survives the failed save, so the next presentation still uses it.
  EXPECT_EQ(config::Prefs::load().overlay_x, 0.9);
}

// The stored value is compared first, and the file is written only when the new one differs.
TEST(TrackerSetCompact, WritesOnlyAChange) {
  TempDataHome home;
  WindowShell shell;
  EXPECT_EQ(shell.ok("tracker_set_compact", R"({"compact": false})"), "null");
  EXPECT_FALSE(std::filesystem::exists(home.prefs_path()));  // the default already
  EXPECT_EQ(shell.ok("tracker_set_compact", R"({"compact": true})"), "null");
  EXPECT_TRUE(config::Prefs::load().overlay_compact);

  // Blocking the saves makes a needless write visible: setting true again succeeds, so no write
  // was tried, while setting false is a real change and fails.
  break_saves(home);
  EXPECT_EQ(shell.ok("tracker_set_compact", R"({"compact": true})"), "null");  // unchanged: no save tried
  auto r = shell.call("tracker_set_compact", R"({"compact": false})");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error["kind"], "Internal");
}

// The caller gives only a height, held to 80 to 600. The width is read back from the window and
// turned into logical pixels, 475 / 1.25 = 380, with 400 standing in if the width or the scale
// cannot be read.
TEST(AssessPresent, KeepsItsWidthClampsItsHeightAndSitsBottomRight) {
  TempDataHome home;
  struct Case {
    const char* what;
    double scale;
    PhysicalSize outer;
    // The one query that fails in this row, or empty for none.
    std::optional<Op> failing;
    const char* args;
    std::vector<std::string> changes;
  };
  // The position uses the size after the resize: for height 240 at scale 1.25 the prompt is 300
  // pixels high, so y = 1080 - 300 - 30 = 750. With the width of 400, x = 1920 - 400 - 24 = 1496.
  const Case cases[] = {
      {"scale 1.25, margin 30",
       1.25,
       {475, 100},
       std::nullopt,
       R"({"height": 240})",
       {"size:assess=380x240", "position:assess=1415,750"}},
      {"height below the limit",
       1.0,
       {380, 100},
       std::nullopt,
       R"({"height": 50})",
       {"size:assess=380x80", "position:assess=1516,976"}},
      {"height above the limit",
       1.0,
       {380, 100},
       std::nullopt,
       R"({"height": 700})",
       {"size:assess=380x600", "position:assess=1516,456"}},
      {"width unreadable: 400",
       1.0,
       {380, 100},
       Op::InnerSize,
       R"({"height": 240})",
       {"size:assess=400x240", "position:assess=1496,816"}},
      {"scale unreadable: 400",
       1.0,
       {380, 100},
       Op::ScaleFactor,
       R"({"height": 240})",
       {"size:assess=400x240", "position:assess=1496,816"}},
      {"outer size unreadable: not moved",
       1.0,
       {380, 100},
       Op::OuterSize,
       R"({"height": 240})",
       {"size:assess=380x240"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowShell shell;
    shell.windows.add_monitor({0, 0, 1920, 1080, c.scale}, true);
    shell.windows.set_cursor({{1900, 1000}});
    shell.windows.add_window("assess", hidden_window({100, 100}, c.outer));
    if (c.failing) shell.windows.fail(*c.failing, "cannot read");
    EXPECT_EQ(shell.ok("assess_present", c.args), "null");
    auto changes = shell.windows.requests();
    // Needed before the subtraction below: with fewer than three requests the unsigned size would
    // wrap around to a huge number.
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes.back(), "show:assess");
    changes.resize(changes.size() - 3);  // the presenter's two attributes and the show
    EXPECT_EQ(changes, c.changes);
    EXPECT_FALSE(shell.windows.window("assess")->focused);
  }
}

// As with the tracking card, a prompt that cannot be placed is still presented, but one that
// cannot be shown is an error for the caller.
TEST(AssessPresent, WithoutAMonitorInPlaceAndAFailedShowIsInternal) {
  TempDataHome home;
  WindowShell shell;
  shell.windows.add_window("assess", hidden_window());
  EXPECT_EQ(shell.ok("assess_present", R"({"height": 240})"), "null");
  EXPECT_FALSE(has_request(shell, "position:"));
  (void)shell.windows.hide("assess");
  // The window was hidden again just above, because a visible one is not shown a second time and
  // the failing show would not be reached.
  shell.windows.fail(Op::Show, "no surface");
  auto r = shell.call("assess_present", R"({"height": 240})");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.dump(), internal("no surface"));
}

// Unlike the tracking card and the prompt, the HUD does not pass the failure on: the caller gets
// success, and the warning in the log is the only trace.
TEST(HudPresent, AFailedShowIsOnlyLogged) {
  TempDataHome home;
  WindowShell shell;
  shell.windows.add_window("hud", false);
  shell.windows.fail(Op::Show, "no surface");
  // Must exist before the command runs, so that the warning falls within the capture.
  telemetry::ScopedCapture logs;
  EXPECT_EQ(shell.ok("hud_present"), "null");
  EXPECT_TRUE(logs.contains(telemetry::Level::Warn, "failed to present hud overlay"));
}

// Each dismissal may touch its own window alone; the main window is there to prove it.
TEST(OverlayDismiss, HidesOrAnswersTheWindowSystemsError) {
  TempDataHome home;
  for (auto [command, label] : {std::pair{"tracker_dismiss", "tracker"}, std::pair{"hud_dismiss", "hud"},
                                std::pair{"assess_dismiss", "assess"}}) {
    SCOPED_TRACE(command);
    WindowShell shell;
    shell.windows.add_window(label, true);
    shell.windows.add_window("main", true);
    EXPECT_EQ(shell.ok(command), "null");
    EXPECT_EQ(shell.windows.visible(label), false);
    EXPECT_EQ(shell.windows.visible("main"), true);
    // The window is hidden already at this point, so the error also shows that the command asks
    // for the hide without checking visibility first.
    shell.windows.fail(Op::Hide, "hide refused");
    auto r = shell.call(command);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.dump(), internal("hide refused"));
  }
}

// A window that does not exist is an ordinary state for these commands: they answer success,
// request nothing and log nothing.
TEST(OverlayCommands, WithoutTheirWindowsEveryOneSucceedsAndTouchesNothing) {
  TempDataHome home;
  // A place is stored beforehand so that the last check can tell whether the commit overwrote it.
  remember(0.5, 0.5);
  WindowShell shell;
  shell.windows.add_monitor(kFullHd, true);
  shell.windows.add_window("main", true);
  telemetry::ScopedCapture logs;
  const std::pair<const char*, const char*> calls[] = {
      {"tracker_present", R"({"width": 400, "height": 232})"},
      {"tracker_dismiss", "null"},
      {"tracker_move", R"({"dx": 1, "dy": 1})"},
      {"tracker_commit_position", "null"},
      {"hud_present", "null"},
      {"hud_dismiss", "null"},
      {"assess_present", R"({"height": 240})"},
      {"assess_dismiss", "null"},
  };
  for (auto [name, args] : calls) EXPECT_EQ(shell.ok(name, args), "null") << name;
  EXPECT_TRUE(shell.windows.requests().empty());
  EXPECT_TRUE(logs.records().empty());
  EXPECT_EQ(config::Prefs::load().overlay_x, 0.5);
}

// The rows cover a text for a number, a missing field, a number for a boolean and an empty object.
// Both windows exist, so an empty request list means the command body did not act on them.
TEST(OverlayCommands, MistypedArgumentsAreRefusedBeforeTheBody) {
  TempDataHome home;
  WindowShell shell;
  shell.windows.add_window("tracker", false);
  shell.windows.add_window("assess", false);
  for (auto [name, args] :
       {std::pair{"tracker_present", R"({"width": "wide", "height": 232})"}, std::pair{"tracker_move", R"({"dx": 1})"},
        std::pair{"tracker_set_compact", R"({"compact": 1})"}, std::pair{"assess_present", R"({})"}}) {
    auto r = shell.call(name, args);
    EXPECT_FALSE(r.ok) << name;
    // A refused argument answers with a plain string, whereas a failure inside a command gives an
    // object with a "kind". Callers can tell the two apart by that.
    EXPECT_TRUE(r.error.is_string()) << name;
  }
  EXPECT_TRUE(shell.windows.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(home.prefs_path()));
}

}  // namespace
}  // namespace tess
