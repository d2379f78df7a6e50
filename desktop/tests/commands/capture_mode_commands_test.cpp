// The capture-mode and capture-region commands, driven through their JSON payloads as the pages
// call them: source keys, the modes and regions written to the preferences file, the picker's
// display and its shared state, and the races between picking and cancelling.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/capture_mode.hpp"
#include "config/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "contract/command.hpp"
#include "events/event_bus.hpp"
#include "platform/windows/window_manager.hpp"
#include "support/commands.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

using commands::CaptureShared;
using commands::Rect;
using commands::ShortcutCapture;
using contract::Reply;
using json::Json;
using platform::windows::Monitor;
using test_support::TempDataHome;

// Looks the command up by its name, so every test here goes through the command's own definition
// and payload decoding instead of calling the C++ function behind it.
const contract::CommandDef& find(std::string_view name) { return test_support::command_named(name); }

// The answer when a command gets no usable source and no window has been read to fall back on. The
// tests compare these messages whole, dash included, so a change of wording has to be made in both
// places.
constexpr const char* kNotRead =
    "Tessarine has not read a window yet \u2014 bring the document to the front for a moment, then try again";
// The answer to a pick that names a source other than the last window read. There is no walk root
// for that source, so a drawn box could not be converted later.
constexpr const char* kNotThisWindow =
    "Tessarine has not read this window yet \u2014 bring the document to the front for a moment, then draw the "
    "area again";
// The answer at storing time when the last window read no longer carries the source's key, or
// carries no key at all. The pick may have been fine; the window changed between picking and
// storing.
constexpr const char* kLostSight =
    "Tessarine lost sight of the document while you were drawing \u2014 bring it to the front and try again";
// The box is large enough in itself but shares no area with the walk root.
constexpr const char* kNoOverlap =
    "that box does not overlap the document \u2014 draw it over the text you are reading";
// Judged after clamping to the surface: a box starting at 0.995 has at most 0.005 of the width
// left, however wide it was drawn.
constexpr const char* kTooSmall = "that region is too small to capture anything \u2014 drag a box around the text";

using Op = platform::windows::RecordingWindowManager::Op;

// The recording window system, with a hook that runs just before each show, outside every lock,
// so a test can slip another command in at that point.
class HookedWindows final : public platform::windows::WindowManager {
 public:
  // Held by reference and not owned, so the recording manager has to outlive this wrapper.
  // Requests and failures are still recorded and injected there; this class keeps nothing of its
  // own but the hook.
  platform::windows::RecordingWindowManager& inner;
  // Good for one show only. A test that wants to interrupt a second show has to set it again.
  std::function<void()> before_show;

  explicit HookedWindows(platform::windows::RecordingWindowManager& w) : inner(w) {}

  bool has_window(std::string_view l) override { return inner.has_window(l); }
  Status show(std::string_view l) override {
    // The hook is taken out before it runs. A hook that itself opens the picker comes back into
    // show, and would call itself without end if it were still set.
    if (auto hook = std::exchange(before_show, nullptr)) hook();
    return inner.show(l);
  }
  Status hide(std::string_view l) override { return inner.hide(l); }
  Status focus(std::string_view l) override { return inner.focus(l); }
  Result<bool> is_visible(std::string_view l) override { return inner.is_visible(l); }
  Status set_always_on_top(std::string_view l, bool on) override { return inner.set_always_on_top(l, on); }
  Status set_visible_on_all_workspaces(std::string_view l, bool on) override {
    return inner.set_visible_on_all_workspaces(l, on);
  }
  Status set_size(std::string_view l, platform::windows::LogicalSize s) override { return inner.set_size(l, s); }
  Status set_position(std::string_view l, platform::windows::PhysicalPosition p) override { return inner.set_position(l, p); }
  Result<platform::windows::PhysicalPosition> outer_position(std::string_view l) override { return inner.outer_position(l); }
  Result<platform::windows::PhysicalSize> outer_size(std::string_view l) override { return inner.outer_size(l); }
  Result<platform::windows::PhysicalSize> inner_size(std::string_view l) override { return inner.inner_size(l); }
  Result<double> scale_factor(std::string_view l) override { return inner.scale_factor(l); }
  Result<std::optional<Monitor>> current_monitor(std::string_view l) override { return inner.current_monitor(l); }
  Result<platform::windows::PointerPosition> cursor_position() override { return inner.cursor_position(); }
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) override {
    return inner.monitor_from_point(x, y);
  }
  Result<std::optional<Monitor>> primary_monitor() override { return inner.primary_monitor(); }
  Result<std::optional<platform::ScreenEdges>> focused_window() override { return inner.focused_window(); }
  Status run_on_ui_thread(std::function<void()> task) override { return inner.run_on_ui_thread(std::move(task)); }
  Status set_physical_size(std::string_view l, platform::windows::PhysicalSize s) override {
    return inner.set_physical_size(l, s);
  }
  Status pass_clicks_through(std::string_view l) override { return inner.pass_clicks_through(l); }
  Result<std::vector<Monitor>> list_monitors() override { return inner.list_monitors(); }
};

// One test's whole application state. The commands reach the members through `state`, while the
// tests read and change the same objects directly, which is how a test can check what a command
// left behind. Declaration order matters: `hooked` binds to `windows`, so `windows` comes first.
struct Shell {
  TempDataHome home;
  CaptureShared shared;
  platform::windows::RecordingWindowManager windows;
  HookedWindows hooked{windows};
  events::RecordingEventBus bus;
  contract::ManagedState state;

  explicit Shell(std::vector<Monitor> monitors = {{0, 0, 1920, 1080}}) {
    state.manage(shared);
    // Registered under the interface type, since that is the type the commands ask for. Passing
    // `hooked` and not `windows` is what puts the hook in the path of each show.
    state.manage<platform::windows::WindowManager>(hooked);
    state.manage<events::EventBus>(bus);
    // The picker window exists from the start but is hidden. Without it a pick is refused as
    // "region picker window is missing".
    windows.add_window("region", false);
    for (const auto& m : monitors) windows.add_monitor(m);
  }

  Reply call(std::string_view name, Json args = Json::object()) {
    const auto& def = find(name);
    return def.invoke(def, state, args);
  }
  // Expects success and returns the decoded reply. A failure is recorded without stopping the
  // test, and gives null, which is also the reply of commands that return nothing; the expectation
  // inside is what tells the two apart.
  Json ok(std::string_view name, Json args = Json::object()) {
    Reply r = call(name, args);
    EXPECT_TRUE(r.ok) << name << " " << args.dump() << " -> " << r.error.dump();
    return r.ok ? Json::parse(r.ok_json) : Json();
  }
  // The counterpart for refusals. It returns the whole error object, so callers can compare kind
  // and message together or look at one field.
  Json error(std::string_view name, Json args = Json::object()) {
    Reply r = call(name, args);
    EXPECT_FALSE(r.ok) << name << " " << args.dump() << " -> " << r.ok_json;
    return r.error;
  }

  // The reading engine read a window of `key` whose walk root lies at `root`.
  void read_window(std::string key, Rect root, std::optional<std::string> label = "Article") {
    shared.set_last_read_window(
        ShortcutCapture{std::move(key), std::move(label), std::nullopt, root.x, root.y, root.width, root.height});
  }
};

// Builds the expected error with exactly these two keys; comparing it whole also catches an extra
// or missing field.
Json err(const char* kind, const std::string& message) { return Json{{"kind", kind}, {"message", message}}; }

TEST(CaptureModeCommands, SourceKeyResolution) {
  Shell shell;
  // With nothing read yet there is no window to fall back on, so a null source and a blank one are
  // refused alike.
  EXPECT_EQ(shell.error("capture_mode_get", {{"sourceUri", nullptr}}), err("InvalidInput", kNotRead));
  EXPECT_EQ(shell.error("capture_mode_get", {{"sourceUri", "   "}}), err("InvalidInput", kNotRead));

  shell.read_window("https://example.org", {0, 0, 800, 600});
  struct Case {
    Json source;
    std::string key;
  };
  // A web address is cut to scheme and host, so all pages of a site share one setting. A file
  // address keeps its full path, and text that is not an address is used as the key after
  // trimming.
  const std::vector<Case> cases = {
      {nullptr, "https://example.org"},  // last window read
      {" \t", "https://example.org"},    // blank counts as none
      {"https://docs.example.com/guide/intro?x=1#top", "https://docs.example.com"},
      {"  file:///home/me/paper.pdf ", "file:///home/me/paper.pdf"},  // a document is its own origin
      {" Notes ", "Notes"},                                           // an application key, trimmed
  };
  for (const auto& c : cases) {
    Json args = Json::object();
    // A null case leaves the key out altogether. The explicit null was sent above, so both ways of
    // naming no source are covered.
    if (!c.source.is_null()) args["sourceUri"] = c.source;
    EXPECT_EQ(shell.ok("capture_mode_get", args), (Json{{"source", c.key}, {"mode", "auto"}, {"region", nullptr}}))
        << c.source.dump();
  }
}

TEST(CaptureModeCommands, ModeIsNormalisedStoredAndReadBackThroughTheRegionRule) {
  Shell shell;
  // Region mode without a drawn region reads back as automatic capture.
  EXPECT_EQ(shell.ok("capture_mode_set", {{"sourceUri", "Notes"}, {"mode", "  Region "}}),
            (Json{{"source", "Notes"}, {"mode", "auto"}, {"region", nullptr}}));
  // Reads the file, since the reply alone cannot show that the chosen mode was kept. Once a region
  // is stored, the saved choice can take effect.
  EXPECT_EQ(config::Prefs::load().capture_modes.at("Notes"), "region");
  EXPECT_EQ(shell.ok("capture_mode_set", {{"sourceUri", "Notes"}, {"mode", "EVERYTHING"}})["mode"], "everything");

  // Taken after two successful saves, so the comparison at the end is against a real file and not
  // a missing one.
  const auto before = shell.home.read_prefs();
  // The message quotes the normalised text, "full", not the text as sent.
  EXPECT_EQ(shell.error("capture_mode_set", {{"sourceUri", "Notes"}, {"mode", " Full "}}),
            err("InvalidInput", "unknown capture mode \"full\""));
  EXPECT_EQ(shell.error("capture_mode_set", {{"sourceUri", "Notes"}, {"mode", "a\"b\\\n"}}),
            err("InvalidInput", "unknown capture mode \"a\\\"b\\\\\""))
      << "the trailing newline is trimmed; quotes and backslashes are escaped";
  EXPECT_EQ(shell.error("capture_mode_set", {{"sourceUri", "Notes"}, {"mode", "re\x01gion"}}),
            err("InvalidInput", "unknown capture mode \"re\\u0001gion\""));
  EXPECT_EQ(shell.home.read_prefs(), before) << "a refused mode writes nothing";
}

TEST(CaptureModeCommands, PickThenStoreConvertsTheBoxIntoDocumentFractions) {
  Shell shell;
  telemetry::ScopedCapture logs;
  // The root is offset from the display's corner and has another shape than the display, so
  // leaving out either the shift or the scaling would give wrong fractions below.
  shell.read_window("https://example.org", {100, 200, 1600, 800}, "Example");
  EXPECT_EQ(shell.ok("capture_region_pending"), Json(nullptr));

  // No source is given, so the pick takes the key of the last window read.
  EXPECT_EQ(shell.ok("capture_region_pick", {{"label", "Example"}}), Json(nullptr));
  const Json request = {{"source", "https://example.org"}, {"label", "Example"}};
  EXPECT_EQ(shell.ok("capture_region_pending"), request);
  ASSERT_EQ(shell.bus.named("capture:region-pick").size(), 1u);
  EXPECT_EQ(shell.bus.named("capture:region-pick")[0].json(), request);
  // The order counts. The picker is placed and sized before it is shown, so it does not appear in
  // the wrong spot first, and it gets the focus only once it is up.
  EXPECT_EQ(
      shell.windows.requests(),
      (std::vector<std::string>{"position:region=0,0", "physical_size:region=1920x1080", "all_workspaces:region=true",
                                "always_on_top:region=true", "show:region", "focus:region"}));
  // The surface is kept because the page later sends fractions of it; without the rectangle they
  // could not be turned back into pixels.
  EXPECT_EQ(shell.shared.drawing_surface(), (Rect{0, 0, 1920, 1080}));
  EXPECT_TRUE(logs.contains(telemetry::Level::Info, "opening the capture-area picker"));

  // The box covers a quarter to three quarters of the 1920 by 1080 surface: 480, 270, 960 by 540
  // pixels. Against the root that is (480 - 100) / 1600 = 0.2375, (270 - 200) / 800 = 0.0875, 960
  // / 1600 = 0.6 and 540 / 800 = 0.675.
  const Json stored = shell.ok("capture_region_set", {{"sourceUri", nullptr}, {"region", {0.25, 0.25, 0.5, 0.5}}});
  EXPECT_EQ(stored["source"], "https://example.org");
  EXPECT_EQ(stored["mode"], "region");
  const config::Prefs prefs = config::Prefs::load();
  EXPECT_EQ(prefs.capture_regions.at("https://example.org"), (std::vector<float>{0.2375F, 0.0875F, 0.6F, 0.675F}));
  // The baseline is the size of the root the fractions were measured against, not the size of the
  // display or of the box.
  EXPECT_EQ(prefs.capture_region_baselines.at("https://example.org"), (std::vector<float>{1600.0F, 800.0F}));
  EXPECT_EQ(prefs.capture_modes.at("https://example.org"), "region");
  // Decoded to floats first, so that both sides have the same precision and can be compared
  // exactly.
  EXPECT_EQ(json::from_json<std::vector<float>>(stored["region"]).value(),
            prefs.capture_regions.at("https://example.org"));

  // A successful store ends the pick: the request and the surface are dropped and the picker is
  // hidden. The next store needs a new surface.
  EXPECT_EQ(shell.ok("capture_region_pending"), Json(nullptr));
  EXPECT_EQ(shell.shared.drawing_surface(), std::nullopt);
  EXPECT_EQ(shell.shared.region_stored(), "https://example.org");
  EXPECT_EQ(shell.windows.visible("region"), false);
  EXPECT_TRUE(logs.contains(telemetry::Level::Info, "capture area stored; region capture is now in force"));
  EXPECT_EQ(shell.ok("capture_mode_get")["mode"], "region");

  // The engine notices the stored region once.
  EXPECT_FALSE(shell.shared.take_region_stored("https://other.org"));
  EXPECT_TRUE(shell.shared.take_region_stored("https://example.org"));
  EXPECT_FALSE(shell.shared.take_region_stored("https://example.org"));
}

TEST(CaptureModeCommands, RegionSetRefusalsLeaveEverythingAsItWas) {
  struct Case {
    const char* name;
    Rect surface;
    Rect root;
    Json region;
    Json error;
  };
  // A square of 1000 pixels, so the fractions in the cases read directly as pixels: 0.1 is 100.
  const Rect screen{0, 0, 1000, 1000};
  // In the left-hand case the box spans 0 to 500 and the document 600 to 1000; in the lower one
  // the box starts at 500 and the document ends at 300. Both boxes are big enough, so only the
  // overlap test can refuse them.
  const std::vector<Case> cases = {
      {"three numbers", screen, screen, {0.1, 0.1, 0.5}, err("InvalidInput", "region must be [x, y, width, height]")},
      {"five numbers",
       screen,
       screen,
       {0.1, 0.1, 0.5, 0.5, 1},
       err("InvalidInput", "region must be [x, y, width, height]")},
      {"too narrow after clamping", screen, screen, {0.995, 0, 0.5, 0.5}, err("InvalidInput", kTooSmall)},
      {"no height", screen, screen, {0.1, 0.1, 0.5, 0}, err("InvalidInput", kTooSmall)},
      {"root of one pixel", screen, {10, 10, 1, 500}, {0.1, 0.1, 0.5, 0.5}, err("InvalidInput", kNoOverlap)},
      {"box left of the document", screen, {600, 0, 400, 1000}, {0.0, 0.1, 0.5, 0.5}, err("InvalidInput", kNoOverlap)},
      {"box below the document", screen, {0, 0, 1000, 300}, {0.1, 0.5, 0.5, 0.5}, err("InvalidInput", kNoOverlap)},
  };
  for (const auto& c : cases) {
    // A fresh shell for each case, so that "no preferences file" proves this case wrote nothing.
    Shell shell;
    shell.read_window("Notes", c.root);
    shell.shared.record_drawing_surface(c.surface);
    // Surface and request are set by hand, without opening the picker. Both must survive the
    // refusal, so the user can draw again without a new pick.
    shell.shared.set_pending_pick(commands::RegionPickRequest{"Notes", std::nullopt});
    EXPECT_EQ(shell.error("capture_region_set", {{"sourceUri", "Notes"}, {"region", c.region}}), c.error) << c.name;
    EXPECT_EQ(shell.home.read_prefs(), std::nullopt) << c.name;
    EXPECT_TRUE(shell.shared.drawing_surface().has_value()) << c.name;
    EXPECT_TRUE(shell.shared.pending_pick().has_value()) << c.name;
    EXPECT_EQ(shell.shared.region_stored(), std::nullopt) << c.name;
  }

  Shell shell;
  const Json args = {{"sourceUri", "Notes"}, {"region", {0.1, 0.1, 0.5, 0.5}}};
  shell.read_window("Notes", screen);
  // A window has been read but no picker has recorded a surface. This is an internal error and not
  // bad input, as the page cannot put it right by sending another box.
  EXPECT_EQ(shell.error("capture_region_set", args), err("Internal", "the drawing surface was not recorded"));
  shell.shared.record_drawing_surface(screen);
  // The surface is now there, so the refusal can only come from the last read window belonging to
  // another source.
  shell.read_window("Mail", screen);
  EXPECT_EQ(shell.error("capture_region_set", args), err("InvalidInput", kLostSight));
  shell.shared.set_last_read_window(ShortcutCapture{});  // a record without a key
  EXPECT_EQ(shell.error("capture_region_set", args), err("InvalidInput", kLostSight));
  // Only part of the text is checked, since the rest of the message comes from the payload
  // decoding.
  const Json missing = shell.error("capture_region_set", {{"sourceUri", "Notes"}});
  EXPECT_NE(missing.dump().find("missing required key region"), std::string::npos) << missing.dump();
}

TEST(CaptureModeCommands, RegionIsClampedThenCutAtTheDocumentEdges) {
  Shell shell;
  shell.read_window("Notes", {0, 0, 1000, 1000});
  shell.shared.record_drawing_surface(Rect{0, 0, 1000, 1000});
  // Clamped to 0.1 by 0.1 before the conversion.
  const Json clamped = shell.ok("capture_region_set", {{"sourceUri", "Notes"}, {"region", {0.9, 0.9, 0.5, 0.5}}});
  EXPECT_EQ(json::from_json<std::vector<float>>(clamped["region"]).value(),
            (std::vector<float>{0.9F, 0.9F, 1.0F - 0.9F, 1.0F - 0.9F}));

  // A box overhanging a document in the middle of the display keeps only the part on it.
  shell.read_window("Notes", {250, 250, 500, 500});
  // Recorded again because the successful store above dropped the surface.
  shell.shared.record_drawing_surface(Rect{0, 0, 1000, 1000});
  // The box covers x 0 to 500 and y 500 to 1000, the document 250 to 750 both ways. What they
  // share is x 250 to 500 and y 500 to 750, which is 0, 0.5, 0.5, 0.5 of the 500-pixel document.
  const Json stored = shell.ok("capture_region_set", {{"sourceUri", "Notes"}, {"region", {0.0, 0.5, 0.5, 0.5}}});
  EXPECT_EQ(json::from_json<std::vector<float>>(stored["region"]).value(),
            (std::vector<float>{0.0F, 0.5F, 0.5F, 0.5F}));
  EXPECT_EQ(config::Prefs::load().capture_region_baselines.at("Notes"), (std::vector<float>{500.0F, 500.0F}));
}

TEST(CaptureModeCommands, FailedSaveAnswersInternalAndKeepsThePick) {
  Shell shell;
  shell.read_window("Notes", {0, 0, 1000, 1000});
  // Opened before saves are interrupted, so there is a visible picker, a request and a surface for
  // the failed store to keep.
  ASSERT_TRUE(shell.call("capture_region_pick", {{"sourceUri", "Notes"}}).ok);
  config::prefs_testing::interrupt_saves(config::prefs_testing::Interrupt::BeforeRename);
  const Json region_error =
      shell.error("capture_region_set", {{"sourceUri", "Notes"}, {"region", {0.1, 0.1, 0.5, 0.5}}});
  const Json mode_error = shell.error("capture_mode_set", {{"sourceUri", "Notes"}, {"mode", "auto"}});
  const Json clear_error = shell.error("capture_region_clear", {{"sourceUri", "Notes"}});
  // Put back before anything is checked: the setting belongs to no shell, so it would otherwise go
  // on failing saves after this test.
  config::prefs_testing::interrupt_saves(config::prefs_testing::Interrupt::None);
  for (const auto& e : {region_error, mode_error, clear_error}) EXPECT_EQ(e["kind"], "Internal") << e.dump();
  // The shared state may be cleared only after the save has succeeded. If it were cleared first,
  // the user would lose the drawing and have to pick again.
  EXPECT_TRUE(shell.shared.drawing_surface().has_value());
  EXPECT_TRUE(shell.shared.pending_pick().has_value());
  EXPECT_EQ(shell.shared.region_stored(), std::nullopt);
  EXPECT_EQ(shell.windows.visible("region"), true);
  EXPECT_TRUE(config::Prefs::load().capture_regions.empty());
}

TEST(CaptureModeCommands, ClearRemovesTheSourceEntriesOnly) {
  Shell shell;
  // Written straight to the preferences, with a region for each source, because region mode
  // without one would read back as automatic and hide the effect of clearing.
  ASSERT_TRUE(config::Prefs::update([](config::Prefs& p) -> Status {
    for (const char* key : {"Notes", "Mail"}) {
      p.capture_modes[key] = "region";
      p.capture_regions[key] = {0.1F, 0.1F, 0.5F, 0.5F};
      p.capture_region_baselines[key] = {800, 600};
    }
    p.capture_mode_default = "everything";
    return {};
  }));
  EXPECT_EQ(shell.ok("capture_mode_get", {{"sourceUri", "Notes"}})["mode"], "region");
  // With its own entry gone the source falls back to the default mode, here "everything", and not
  // to the built-in "auto".
  EXPECT_EQ(shell.ok("capture_region_clear", {{"sourceUri", "Notes"}}),
            (Json{{"source", "Notes"}, {"mode", "everything"}, {"region", nullptr}}));
  const config::Prefs prefs = config::Prefs::load();
  EXPECT_FALSE(prefs.capture_modes.contains("Notes"));
  EXPECT_FALSE(prefs.capture_regions.contains("Notes"));
  EXPECT_FALSE(prefs.capture_region_baselines.contains("Notes"));
  EXPECT_TRUE(prefs.capture_regions.contains("Mail"));
  // A source without entries clears without complaint.
  EXPECT_EQ(shell.ok("capture_region_clear", {{"sourceUri", "Nothing here"}})["mode"], "everything");
}

TEST(CaptureModeCommands, PickerDisplayHoldsTheLargestPartOfTheDocument) {
  const Monitor left{0, 0, 1920, 1080}, right{1920, 0, 1920, 1080}, below{0, 1080, 1920, 1080};
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    Rect window;
    std::optional<Monitor> chosen;
  };
  // The first window spans x 1520 to 2520, so 400 pixels lie on the left display and 600 on the
  // right. On a tie the later display in the list wins, which is also why a window off every
  // display, with no overlap anywhere, gets the last one. The vertical case has 80 rows above and
  // 520 below.
  const std::vector<Case> cases = {
      {"60 % on the second", {left, right}, {1920 - 400, 100, 1000, 600}, right},
      {"60 % on the first", {left, right}, {1920 - 600, 100, 1000, 600}, left},
      {"equal halves: the later one", {left, right}, {1920 - 500, 100, 1000, 600}, right},
      {"equal halves listed the other way", {right, left}, {1920 - 500, 100, 1000, 600}, left},
      {"off every display: the last", {left, right, below}, {-5000, -5000, 100, 100}, below},
      {"vertical split", {left, below}, {100, 1000, 800, 600}, below},
      {"no display", {}, {0, 0, 10, 10}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::pick_display(c.monitors, c.window), c.chosen) << c.name;

  Shell shell({left, right});
  shell.read_window("Notes", {1920 - 400, 100, 1000, 600});
  ASSERT_TRUE(shell.call("capture_region_pick").ok);
  // The same geometry through the command: the picker goes to the chosen display's origin, not to
  // the main display's or the window's.
  EXPECT_EQ(shell.windows.requests()[0], "position:region=1920,0");
  EXPECT_EQ(shell.shared.drawing_surface(), (Rect{1920, 0, 1920, 1080}));
}

TEST(CaptureModeCommands, PickRefusals) {
  Shell shell;
  EXPECT_EQ(shell.error("capture_region_pick"), err("InvalidInput", kNotRead));

  shell.read_window("https://example.org", {0, 0, 800, 600});
  // A request already waiting, so the next refusal can show that the source is checked before the
  // pending request is replaced.
  shell.shared.set_pending_pick(commands::RegionPickRequest{"earlier", "Earlier"});
  EXPECT_EQ(shell.error("capture_region_pick", {{"sourceUri", "https://other.org/page"}}),
            err("InvalidInput", kNotThisWindow));
  EXPECT_EQ(shell.shared.pending_pick()->source, "earlier") << "a refused pick leaves the pending one alone";

  shell.windows.fail(Op::ListMonitors, "no screens");
  // The failure to list displays is answered like an empty list; its own text, "no screens", does
  // not reach the page.
  EXPECT_EQ(shell.error("capture_region_pick"), err("Internal", "no display available to draw on"));
  {
    Shell bare(std::vector<Monitor>{});
    bare.read_window("Notes", {0, 0, 800, 600});
    EXPECT_EQ(bare.error("capture_region_pick"), err("Internal", "no display available to draw on"));
  }

  // The display failure has to go first, or the pick would stop there and never get as far as
  // showing.
  shell.windows.clear_failures();
  shell.windows.fail(Op::Show, "compositor gone");
  EXPECT_EQ(shell.error("capture_region_pick"), err("Internal", "compositor gone"));
  EXPECT_EQ(shell.shared.pending_pick()->source, "https://example.org") << "the request stays for the page to poll";
  EXPECT_TRUE(shell.shared.drawing_surface().has_value());
  // The page is nudged only after a successful show, so a failed one sends no event.
  EXPECT_TRUE(shell.bus.named("capture:region-pick").empty());

  platform::windows::RecordingWindowManager no_picker;
  // Takes the place of the earlier window manager. It has no "region" window, so the pick finds
  // nothing to open.
  shell.state.manage<platform::windows::WindowManager>(no_picker);
  EXPECT_EQ(shell.error("capture_region_pick"), err("Internal", "region picker window is missing"));
}

TEST(CaptureModeCommands, PickerOpensEvenWhenMovingFocusingOrNudgingFails) {
  Shell shell;
  telemetry::ScopedCapture logs;
  shell.read_window("Notes", {0, 0, 800, 600});
  // Show is left out on purpose of this list: it is the one window step whose failure refuses the
  // pick, as the test above shows.
  for (Op op : {Op::SetPosition, Op::SetPhysicalSize, Op::SetAlwaysOnTop, Op::SetAllWorkspaces, Op::Focus})
    shell.windows.fail(op, "no");
  shell.bus.fail_with("page gone");
  EXPECT_EQ(shell.ok("capture_region_pick", {{"label", nullptr}}), Json(nullptr));
  EXPECT_EQ(shell.windows.visible("region"), true);
  // The label is null although the window read was labelled "Article": the label comes from the
  // payload and is not filled in from the last read window.
  EXPECT_EQ(shell.ok("capture_region_pending"), (Json{{"source", "Notes"}, {"label", nullptr}}));
  auto warned = logs.find("could not nudge the picker; it will poll instead");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, telemetry::Level::Warn);
  EXPECT_EQ(warned[0].fields["error"], "internal error: page gone");
}

TEST(CaptureModeCommands, CancelClearsThePickAndHidesThePicker) {
  Shell shell;
  shell.read_window("Notes", {0, 0, 800, 600});
  ASSERT_TRUE(shell.call("capture_region_pick").ok);
  EXPECT_EQ(shell.ok("capture_region_cancel"), Json(nullptr));
  EXPECT_EQ(shell.ok("capture_region_pending"), Json(nullptr));
  EXPECT_EQ(shell.windows.visible("region"), false);
  EXPECT_TRUE(shell.shared.drawing_surface().has_value()) << "cancel keeps the recorded surface";

  shell.windows.fail_with("hide refused");
  EXPECT_EQ(shell.error("capture_region_cancel"), err("Internal", "hide refused"));
  platform::windows::RecordingWindowManager no_picker;
  shell.state.manage<platform::windows::WindowManager>(no_picker);
  // With no picker window there is nothing to hide, so cancelling succeeds where a pick would be
  // refused.
  EXPECT_EQ(shell.ok("capture_region_cancel"), Json(nullptr));
}

TEST(CaptureModeCommands, CancelArrivingWhilePickerOpensLeavesNoPickerBehind) {
  Shell shell;
  shell.read_window("Notes", {0, 0, 800, 600});
  // Runs after the pick has stored its request but before the window is up. The cancel clears the
  // request, then the show still goes ahead, so the pick itself has to notice and take the picker
  // down again.
  shell.hooked.before_show = [&] {
    ASSERT_TRUE(shell.call("capture_region_cancel").ok);  // finds the picker still hidden
  };
  ASSERT_TRUE(shell.call("capture_region_pick").ok);
  EXPECT_EQ(shell.windows.visible("region"), false) << "a picker with nothing to draw for must not stay up";
  EXPECT_EQ(shell.ok("capture_region_pending"), Json(nullptr));
  EXPECT_TRUE(shell.bus.named("capture:region-pick").empty());
}

TEST(CaptureModeCommands, SecondPickWhileTheFirstOpensWins) {
  Shell shell;
  shell.read_window("Notes", {0, 0, 800, 600});
  // The inner pick runs to its end inside the outer one's show. The outer pick then resumes with
  // an older request, and must neither restore it nor hide the picker that the second now needs.
  shell.hooked.before_show = [&] { ASSERT_TRUE(shell.call("capture_region_pick", {{"label", "second"}}).ok); };
  ASSERT_TRUE(shell.call("capture_region_pick", {{"label", "first"}}).ok);
  EXPECT_EQ(shell.windows.visible("region"), true);
  EXPECT_EQ(shell.ok("capture_region_pending"), (Json{{"source", "Notes"}, {"label", "second"}}));
}

TEST(CaptureModeCommands, ConcurrentPicksAndCancelsNeverStrandThePicker) {
  Shell shell;
  shell.read_window("Notes", {0, 0, 800, 600});
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) {
        // The thread number shifts the pattern, so in the same round threads 0 and 2 pick while 1
        // and 3 cancel.
        const bool pick = (i + t) % 2 == 0;
        Reply r = pick ? shell.call("capture_region_pick", {{"label", "t" + std::to_string(t)}})
                       : shell.call("capture_region_cancel");
        EXPECT_TRUE(r.ok) << r.error.dump();
      }
    });
  }
  // Releases the waiting threads together, so their calls overlap instead of running one thread
  // after another.
  go = true;
  for (auto& th : threads) th.join();
  const Json pending = shell.ok("capture_region_pending");
  // Checked in this direction only: a visible picker needs a request, but a request without a
  // visible picker is not counted as a failure here.
  if (shell.windows.visible("region") == true) {
    ASSERT_FALSE(pending.is_null()) << "a visible picker always has a request to draw for";
  }
  if (!pending.is_null()) {
    EXPECT_EQ(pending["source"], "Notes");
    EXPECT_EQ(pending["label"].get<std::string>().front(), 't') << "requests are replaced whole";
  }
}

}  // namespace
}  // namespace tess
