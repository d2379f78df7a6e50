// The reading engine on a scripted desktop in virtual time: the loop's pacing and back-off, and
// the reading cycle's events, sessions, materials, paragraphs and media hand-off, as one table
// of scenarios.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/capture_mode.hpp"
#include "commands/consent.hpp"
#include "platform/windows/window_manager.hpp"
#include "support/commands.hpp"
#include "support/eventually.hpp"
#include "windows/region_frame.hpp"
#include "config/temp_data_home.hpp"
#include "database/abandoned_sessions.hpp"
#include "database/sessions.hpp"
#include "support/scripted_desktop.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "platform/window_capture/window_printer.hpp"
#include "reading/engine.hpp"
#include "support/store_fixture.hpp"
#include "telemetry/log.hpp"

namespace tess::reading {
namespace {

using std::chrono::seconds;

constexpr std::uint32_t kOwnPid = 999;

const std::vector<std::string> kArticle = {
    "Tides rise and fall twice a day because the moon pulls the oceans toward it, and the earth turns "
    "beneath that bulge of water.",
    "The sun adds a smaller pull of its own; when sun and moon line up the tides run higher than usual, "
    "and sailors call them spring tides.",
    "When the two pull at right angles the difference between high and low water is smallest; these are "
    "the neap tides of the quarter moons."};

// One window of the scripted desktop: an application with an optional address bar and text.
struct Win {
  int handle;
  std::uint32_t pid;
  std::string title;
  std::string image;
  std::string address;  // empty: no address bar
  std::vector<std::string> paragraphs;
  std::string document_address = {};  // the document's own address (a local page)
};

std::string json_text(const std::string& s) { return json::Json(s).dump(); }

std::string window_json(const Win& w) {
  std::string children;
  if (!w.address.empty())
    children += R"({"control": "pane", "children": [{"control": "edit", "name": "Address and search bar", "value": )" +
                json_text(w.address) + "}]},";
  std::string texts;
  int top = 150;
  for (const auto& p : w.paragraphs) {
    if (!texts.empty()) texts += ",";
    texts += R"({"control": "text", "name": )" + json_text(p) + R"(, "rect": [120, )" + std::to_string(top) +
             ", 900, " + std::to_string(top + 60) + "]}";
    top += 120;
  }
  const std::string doc_value = w.document_address.empty() ? "" : R"("value": )" + json_text(w.document_address) + ", ";
  children += R"({"control": "document", )" + doc_value +
              R"("rect": [0, 0, 1000, 800], "children": [{"control": "group", "role": "article", "children": [)" + texts +
              "]}]}";
  return R"({"handle": )" + std::to_string(w.handle) + R"(, "pid": )" + std::to_string(w.pid) +
         R"(, "title": )" + json_text(w.title) + R"(, "image": )" + json_text(w.image) +
         R"(, "root": {"control": "window", "rect": [0, 0, 1000, 800], "children": [)" + children + "]}}";
}

enum Window {
  kNotes = 1,
  kTides,
  kWaves,
  kOwn,
  kVault,
  kBlank,
  kLecture,
  kReader,
  kUnknownSite,
  kSearchTool,
  kEmptyPage,
  kOtherVideo,
  kLocalPage,
  kBlankVault,
  kBlankSite,
  kOtherInstance,
  kShell,
  kSketch,
  kNoAddress,
  kNoTree,
};

const std::vector<Win> kWindows = {
    {kNotes, 100, "Plan - Notes", "/usr/bin/notes", "", kArticle},
    {kTides, 200, "Tides explained - Chromium", "/usr/lib/chromium/chromium",
     "https://example.org/articles/tides?session=SECRET", kArticle},
    {kWaves, 200, "Waves explained - Chromium", "/usr/lib/chromium/chromium", "https://example.org/articles/waves",
     kArticle},
    {kOwn, kOwnPid, "Tessarine", "/usr/bin/tessarine", "", kArticle},
    {kVault, 300, "Passwords", "/usr/bin/vault", "", kArticle},
    {kBlank, 400, "Empty", "/usr/bin/viewer", "", {}},
    {kLecture, 200, "Lecture one - YouTube - Chromium", "/usr/lib/chromium/chromium",
     "https://www.youtube.com/watch?v=abcdefghijk", {}},
    {kReader, 500, "Scanned book", "/usr/bin/reader", "", {}},
    {kUnknownSite, 200, "Somewhere - Chromium", "/usr/lib/chromium/chromium", "https://unknown.example/page",
     kArticle},
    {kSearchTool, 600, "Find files", "/usr/bin/searcharc", "", kArticle},
    {kEmptyPage, 200, "Loading - Chromium", "/usr/lib/chromium/chromium", "https://example.org/empty?token=SECRET", {}},
    {kOtherVideo, 200, "Another lecture - YouTube - Chromium", "/usr/lib/chromium/chromium",
     "https://www.youtube.com/watch?v=zyxwvutsrqp", {}},
    // A local page: the address bar shows its file:// address, the document tells it.
    {kLocalPage, 200, "Tides - Chromium", "/usr/lib/chromium/chromium", "file:///home/u/tides.html", kArticle,
     "file:///home/u/tides.html"},
    // Windows without text in their trees: what may be recognised from their pixels.
    {kBlankVault, 301, "Passwords", "/usr/bin/vault", "", {}},
    {kBlankSite, 200, "Somewhere - Chromium", "/usr/lib/chromium/chromium", "https://unknown.example/scan", {}},
    {kOtherInstance, 998, "Tessarine", "/opt/tessarine/tessarine", "", {}},
    {kShell, 700, "Desktop", "/usr/bin/gnome-shell", "", {}},
    {kSketch, 800, "Drawing", "/usr/bin/sketch", "", {}},
    // A browser page whose address the tree does not tell.
    {kNoAddress, 200, "Scratch - Chromium", "/usr/lib/chromium/chromium", "", kArticle},
};

std::string desktop_json() {
  std::string windows;
  for (const auto& w : kWindows) {
    if (!windows.empty()) windows += ",";
    windows += window_json(w);
  }
  // A document viewer whose application exposes no tree: the window system tells where it lies.
  windows += R"(, {"handle": )" + std::to_string(kNoTree) +
             R"(, "pid": 900, "title": "manual.pdf", "image": "/usr/bin/evince", "rect": [100, 50, 1100, 850]})";
  return R"({"foreground": 1, "windows": [)" + windows + "]}";
}

// Counts the reads the engine makes (each read asks first whether there is a desktop at all).
class CountingWindows final : public platform::foreground::ForegroundWindows {
 public:
  explicit CountingWindows(test_support::ScriptedDesktop& d) : d_(d) {}
  std::optional<platform::WindowHandle> foreground_window() override {
    if (hold) hold();
    return d_.foreground_window();
  }
  std::uint32_t window_process_id(platform::WindowHandle w) override { return d_.window_process_id(w); }
  std::optional<std::string> window_title(platform::WindowHandle w) override { return d_.window_title(w); }
  std::optional<std::string> process_image_path(std::uint32_t pid) override { return d_.process_image_path(pid); }
  std::optional<platform::ScreenEdges> window_rect(platform::WindowHandle w) override { return d_.window_rect(w); }
  bool desktop_available() override {
    ++reads;
    return d_.desktop_available();
  }
  int reads = 0;
  // Runs at each look at the window in front (a window system that does not answer).
  std::function<void()> hold;

 private:
  test_support::ScriptedDesktop& d_;
};

class NoTask final : public media::pipeline::CaptureTask {
 public:
  void abort() override {}
};

config::Prefs scenario_prefs() {
  config::Prefs p;
  p.allowed_apps = {"notes", "viewer", "reader", "searcharc", "evince"};
  p.blocked_apps = {"vault"};
  p.allowed_sources = {"https://example.org", "media:youtube:abcdefghijk", "file:///home/u/tides.html"};
  p.capture_modes["reader"] = "region";
  return p;
}

// Wall time that follows the virtual time of the ticks.
class TimerClock final : public config::Clock {
 public:
  explicit TimerClock(const runtime::ManualTimer& timer) : timer_(timer) {}
  std::int64_t now_ms() const override {
    return test_support::kNoon + std::chrono::duration_cast<std::chrono::milliseconds>(timer_.now()).count();
  }

 private:
  const runtime::ManualTimer& timer_;
};

class EngineDesk : public test_support::StoreTest {
 public:
  void SetUp() override {
    StoreTest::SetUp();
    auto d = test_support::ScriptedDesktop::from_json(desktop_json());
    ASSERT_TRUE(d.has_value()) << d.error().fmt();
    desktop_ = std::move(*d);
    counting_ = std::make_unique<CountingWindows>(*desktop_);
    save_prefs(scenario_prefs());

    // The region window's pixels are read by the scripted recogniser.
    printer_->add(500, platform::window_capture::WindowRect{0, 0, 1000, 800});
    ocr_engine_->set_fallback(std::vector<platform::ocr::EngineLine>{
        {"Chapter one. The lighthouse keeper climbed the stairs every evening at dusk.", 0.95f},
        {"He lit the lamp and watched the ships pass along the dark and rocky coast.", 0.95f}});
    backend_ = std::make_shared<capture::ocr::PlatformOcrBackend>(ocr_engine_, printer_);

    media::pipeline::MediaCaptureSlot::Options o;
    o.launch = [this](media::pipeline::SlotHandle, media::MediaCaptureState, text::MediaSource source,
                      media::pipeline::CaptureFlags) -> std::shared_ptr<media::pipeline::CaptureTask> {
      launched_.push_back(source);
      return std::make_shared<NoTask>();
    };
    o.now = [this] { return now(); };
    slot_ = media::pipeline::MediaCaptureSlot::create(bus_, db(), o);

    tick_prefs_ = std::make_shared<TickPrefs>();
    engine_ = std::make_unique<Engine>(EngineServices{
        .db = db(),
        .bus = bus_,
        .timer = timer_,
        .run_on = {},
        .idle = idle_,
        .reader = make_reader(capture::accessibility::HarvestServices{*counting_, *desktop_, clock_, &consent_}, backend_, tick_prefs_),
        .prefs = tick_prefs_,
        .consent = consent_,
        .capture = capture_,
        .asked_region = asked_,
        .outline = outline_,
        .media = slot_,
        .now = [this] { return now(); },
        .own_pid = kOwnPid,
        .blocking = {},
        .clock = &wall_});
  }
  void TearDown() override { engine_.reset(); }

  void save_prefs(const config::Prefs& p) {
    ASSERT_TRUE(config::Prefs::save(p).has_value());
    consent_.refresh(p);
  }
  Monotonic::time_point now() const { return Monotonic::time_point(seconds(1000)) + timer_.now(); }
  // Shows `window` (0: none) and lets `s` seconds of ticks pass.
  void show(int window, int s) {
    desktop_->set_foreground(window == 0 ? std::nullopt : std::optional<platform::WindowHandle>(window));
    timer_.advance(seconds(s));
  }
  std::size_t events(std::string_view name) const { return bus_.named(name).size(); }
  std::int64_t count(const std::string& table) { return scalar("SELECT count(*) FROM " + table); }

  test_support::TempDataHome home_;
  std::unique_ptr<test_support::ScriptedDesktop> desktop_;
  std::unique_ptr<CountingWindows> counting_;
  platform::idle::ScriptedIdleTime idle_;
  runtime::ManualTimer timer_;
  TimerClock wall_{timer_};
  events::RecordingEventBus bus_;
  capture::accessibility::ConsentPolicy consent_;
  capture::CaptureShared capture_;
  capture::accessibility::AskedRegion asked_;
  platform::windows::RecordingWindowManager windows_;
  windows::RegionOutline outline_{windows_, [this] { return now(); }};
  std::shared_ptr<platform::ocr::ScriptedOcrEngine> ocr_engine_ = std::make_shared<platform::ocr::ScriptedOcrEngine>();
  std::shared_ptr<platform::window_capture::ScriptedWindowPrinter> printer_ = std::make_shared<platform::window_capture::ScriptedWindowPrinter>();
  std::shared_ptr<capture::ocr::PlatformOcrBackend> backend_;
  media::pipeline::SlotHandle slot_;
  std::vector<text::MediaSource> launched_;
  std::shared_ptr<TickPrefs> tick_prefs_;
  std::unique_ptr<Engine> engine_;
};

// ---------------------------------------------------------------------------------------------
// The cycle, scenario by scenario

struct Step {
  int window;  // 0: no window in front
  int seconds;
  std::function<void(EngineDesk&)> before = {};
  int sessions_after = -1;  // -1: not checked
  int media_starts_after = -1;
  int requests_after = -1;
};

struct Expect {
  std::size_t window_changed, tracking_request, tracking_active, session_ended;
  std::int64_t sessions, materials;
  std::string kind;           // of the last material, when any
  bool paragraphs;            // paragraphs stored (each announced exactly once)
  std::size_t media_starts;
};

struct Scenario {
  std::string name;
  std::vector<Step> steps;
  Expect expect;
};

class ReadingScenario : public EngineDesk, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ReadingScenario, Runs) {
  const Scenario& sc = GetParam();
  engine_->start();
  for (std::size_t i = 0; i < sc.steps.size(); ++i) {
    const Step& st = sc.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (st.before) st.before(*this);
    show(st.window, st.seconds);
    if (st.sessions_after >= 0) {
      EXPECT_EQ(count("sessions"), st.sessions_after);
    }
    if (st.requests_after >= 0) {
      EXPECT_EQ(events("reading:tracking-request"), static_cast<std::size_t>(st.requests_after));
    }
    if (st.media_starts_after >= 0) {
      EXPECT_EQ(launched_.size(), static_cast<std::size_t>(st.media_starts_after));
    }
  }
  const Expect& e = sc.expect;
  EXPECT_EQ(events("reading:window-changed"), e.window_changed);
  EXPECT_EQ(events("reading:tracking-request"), e.tracking_request);
  EXPECT_EQ(events("reading:tracking-active"), e.tracking_active);
  EXPECT_EQ(events("reading:session-ended"), e.session_ended);
  EXPECT_EQ(count("sessions"), e.sessions);
  EXPECT_EQ(count("materials"), e.materials);
  if (!e.kind.empty()) {
    EXPECT_EQ(db().query_row("SELECT kind FROM materials ORDER BY rowid DESC LIMIT 1", database::column<std::string>)
                  .value(),
              e.kind);
  }
  const auto stored = count("paragraph_snapshots");
  if (e.paragraphs) {
    EXPECT_GT(stored, 0);
    EXPECT_EQ(events("reading:paragraph-changed"), static_cast<std::size_t>(stored));
  } else {
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(events("reading:paragraph-changed"), 0u);
  }
  EXPECT_EQ(launched_.size(), e.media_starts);
}

void draw_reader_region() {
  config::Prefs p = scenario_prefs();
  p.capture_regions["reader"] = {0.1f, 0.1f, 0.5f, 0.5f};
  p.capture_region_baselines["reader"] = {1000.0f, 800.0f};
  ASSERT_TRUE(config::Prefs::save(p).has_value());
}

const Scenario kScenarios[] = {
    // The first read of an allowed app: window-changed and tracking-active at once; the session
    // opens once it stayed 12 s.
    {"FirstRead", {{kNotes, 11, {}, 0}, {kNotes, 1, {}, 1}}, {1, 0, 1, 0, 1, 1, "app", true, 0}},
    // The same window on every tick: no further window event, one session, text filed once.
    {"SameWindow", {{kNotes, 40}}, {1, 0, 1, 0, 1, 1, "app", true, 0}},
    // Own window: no event, the open session is closed; the foreign window returning is unchanged.
    {"OwnWindow",
     {{kNotes, 13, {}, 1}, {kOwn, 3}, {kNotes, 13, {}, 2}},
     {1, 0, 1, 1, 2, 1, "app", true, 0}},
    // A blocked application is never read.
    {"BlockedApp", {{kVault, 20}}, {1, 0, 0, 0, 0, 0, "", false, 0}},
    // A site in doubt is asked about once, and nothing is read.
    {"AskOnce", {{kUnknownSite, 20}}, {1, 1, 0, 0, 0, 0, "", false, 0}},
    // Another page of an allowed site: the session closes, no new tracking event, a new session
    // opens 12 s later for the new page's material.
    {"NavigationWithinOrigin",
     {{kTides, 13, {}, 1}, {kWaves, 11, {}, 1}, {kWaves, 2, {}, 2}},
     {2, 0, 1, 1, 2, 2, "web", true, 0}},
    // An allowed window without text holds no session.
    {"BlankText", {{kBlank, 20}}, {1, 0, 1, 0, 0, 0, "", false, 0}},
    // Allowed media goes to media capture after 12 s on it, once.
    {"MediaHandOff",
     {{kLecture, 11, {}, -1, 0}, {kLecture, 1, {}, -1, 1}, {kLecture, 10, {}, -1, 1}},
     {1, 0, 0, 0, 1, 1, "", false, 1}},
    // Media in doubt: asked about once, only after 12 s on it; never handed over.
    {"MediaAskedOnce",
     {{kOtherVideo, 11, {}, -1, -1, 0}, {kOtherVideo, 1, {}, -1, -1, 1}, {kOtherVideo, 20, {}, -1, -1, 1}},
     {1, 1, 0, 0, 0, 0, "", false, 0}},
    // Region mode without a region waits; once a region is drawn the session opens in that cycle.
    {"RegionJustDrawn",
     {{kReader, 13, {}, 0},
      {kReader, 1,
       [](EngineDesk& d) {
         draw_reader_region();
         d.capture_.mark_region_stored("reader");
       },
       1}},
     {1, 0, 2, 0, 1, 1, "app", true, 0}},
    // A browser window without an address is asked about by its window, once it has waited a
    // few seconds for the address (a browser just started shows its page a moment later).
    {"BrowserWithoutAnAddress",
     {{kNoAddress, 2, {}, -1, -1, 0}, {kNoAddress, 2, {}, -1, -1, 1}, {kNoAddress, 10, {}, -1, -1, 1}},
     {1, 1, 0, 0, 0, 0, "", false, 0}},
    // A local page in a browser is a document material, keyed by its address.
    {"LocalPageInABrowser", {{kLocalPage, 13, {}, 1}}, {1, 0, 1, 0, 1, 1, "document", true, 0}},
    // No window in front closes the session; a name merely containing "arc" is no browser.
    {"NoWindowAndNotABrowser",
     {{kSearchTool, 13, {}, 1}, {0, 2}, {kSearchTool, 13, {}, 2}},
     {1, 0, 1, 1, 2, 1, "app", true, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cycle, ReadingScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return info.param.name; });

TEST_F(EngineDesk, NoPixelsAreReadBeforeConsent) {
  for (std::uint32_t pid : {200u, 301u, 998u, 700u, 800u, 400u})
    printer_->add(pid, platform::window_capture::WindowRect{0, 0, 1000, 800});
  engine_->start();
  const struct {
    int window;
    const char* what;
  } never[] = {{kBlankVault, "a blocked application"},
               {kBlankSite, "a site not yet asked about"},
               {kOtherInstance, "another instance of this application"},
               {kShell, "the desktop's shell"},
               {kSketch, "an application in doubt"}};
  for (const auto& c : never) {
    show(c.window, 20);
    EXPECT_TRUE(printer_->printed().empty()) << c.what;
    EXPECT_EQ(ocr_engine_->calls(), 0u) << c.what;
  }
  const auto requests = events("reading:tracking-request");
  // "Track nothing": what no list names is blocked without a prompt, and nothing is printed.
  config::Prefs none = scenario_prefs();
  none.tracking_mode = "none";
  save_prefs(none);
  show(kSketch, 2);
  show(kBlankSite, 20);
  show(kSketch, 20);
  EXPECT_TRUE(printer_->printed().empty());
  EXPECT_EQ(events("reading:tracking-request"), requests);
  // An allowed window without text is recognised, cut to its document.
  show(kBlank, 3);
  EXPECT_FALSE(printer_->printed().empty());
  EXPECT_GT(ocr_engine_->calls(), 0u);
}

TEST_F(EngineDesk, OnlyAllowedWindowsAreWalked) {
  engine_->start();
  show(kVault, 20);        // a blocked application
  show(kUnknownSite, 20);  // a site still to be asked about
  EXPECT_EQ(desktop_->control_type_reads(), 0u);
  EXPECT_EQ(events("reading:tracking-request"), 1u);
  show(kNotes, 2);
  EXPECT_GT(desktop_->control_type_reads(), 0u);
}

// The card's answer is taken for the engine's own question only: its latest tracking request, or,
// to stop tracking, the window it reports tracked.
TEST_F(EngineDesk, TheCardDecidesOnlyForTheWindowTheEngineShowed) {
  contract::ManagedState state;
  state.manage(consent_);
  state.manage(capture_);
  const auto& resolve = test_support::command_named("tracking_resolve");
  auto answer = [&](const json::Json& window, const char* choice) {
    return resolve.invoke(resolve, state, json::Json{{"window", window}, {"choice", choice}});
  };
  auto last = [&](std::string_view event) { return bus_.named(event).back().json(); };
  const json::Json not_asked = AppError::invalid_input(std::string(commands::kNotAskedText)).serialize();
  engine_->start();

  show(kSketch, 2);  // an application in doubt is asked about at once
  ASSERT_EQ(events("reading:tracking-request"), 1u);
  const json::Json sketch = last("reading:tracking-request");
  show(kUnknownSite, 5);  // a site once its address has settled
  ASSERT_EQ(events("reading:tracking-request"), 2u);
  const json::Json site = last("reading:tracking-request");
  EXPECT_EQ(site["source_uri"], "https://unknown.example/page");

  // The earlier question was withdrawn by the later one; a window never asked about is refused.
  for (const json::Json& w : {sketch, json::Json{{"app", "keepassxc"}, {"title", "Passwords.kdbx"}, {"pid", 5}}}) {
    EXPECT_EQ(answer(w, "allow").error, not_asked) << w;
  }
  EXPECT_EQ(config::Prefs::load().allowed_apps, scenario_prefs().allowed_apps);

  // "Start tracking" on the card: the site is allowed and, once in front again, read.
  ASSERT_TRUE(answer(site, "allow").ok);
  EXPECT_TRUE(std::ranges::count(config::Prefs::load().allowed_sources, "https://unknown.example"));
  show(kNotes, 2);
  const json::Json notes = last("reading:tracking-active");
  EXPECT_EQ(notes["app"], "notes");
  // The tracked window's card stops tracking it; it cannot allow anything.
  EXPECT_EQ(answer(notes, "allow").error, not_asked);
  ASSERT_TRUE(answer(notes, "forget").ok);
  EXPECT_FALSE(std::ranges::count(config::Prefs::load().allowed_apps, "notes"));
}

TEST_F(EngineDesk, RegionTextComesFromTheRecogniserAndTheSourceIsAskedToDrawOnce) {
  engine_->start();
  show(kReader, 5);
  EXPECT_EQ(events("capture:region-request"), 1u);
  draw_reader_region();
  capture_.mark_region_stored("reader");
  show(kReader, 3);
  ASSERT_TRUE(engine_->state().active_session());
  const auto rows = scalar("SELECT count(*) FROM paragraph_snapshots");
  EXPECT_GT(rows, 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM paragraph_snapshots WHERE text LIKE '%lighthouse keeper%' OR text LIKE '%lit the lamp%'"), rows);
  EXPECT_GT(ocr_engine_->calls(), 0u);
}

// A window whose application exposes no tree is read by recognition. It is the window the region
// shortcut opens the picker over, and the area drawn there is what is recognised from then on.
TEST_F(EngineDesk, ACaptureAreaIsDrawnOverAWindowReadByRecognition) {
  printer_->add(900, platform::window_capture::WindowRect{100, 50, 1100, 850});
  engine_->start();
  show(kNoTree, 14);
  ASSERT_TRUE(engine_->state().active_session());
  const auto last = capture_.last_read_window();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->label, "manual.pdf");
  EXPECT_EQ((std::array{last->x, last->y, last->width, last->height}), (std::array{100.0, 50.0, 1000.0, 800.0}));

  windows_.add_window("region", false);
  windows_.add_monitor({0, 0, 2000, 1000});
  ASSERT_TRUE(commands::open_region_picker(capture_, &windows_, &bus_, last->key, last->label));
  EXPECT_EQ(windows_.visible("region"), true);
  // The learner draws the window's upper half, from (100, 50) to (1100, 450) on a 2000 x 1000 screen.
  ASSERT_TRUE(commands::capture_region_set(capture_, &windows_, last->key, {0.05f, 0.05f, 0.5f, 0.4f}));
  const auto before = ocr_engine_->seen().size();
  show(kNoTree, 3);
  const auto seen = ocr_engine_->seen();
  ASSERT_GT(seen.size(), before);
  EXPECT_EQ(seen.back().width, 1000u);
  EXPECT_EQ(seen.back().height, 400u);
  EXPECT_EQ(events("capture:region-request"), 0u);
}

TEST_F(EngineDesk, OwnWindowLeavesTheCurrentWindowAndTheLogCarriesNoQuery) {
  telemetry::ScopedCapture logs;
  engine_->start();
  show(kEmptyPage, 13);
  show(kOwn, 2);
  ASSERT_TRUE(engine_->state().current_window());
  EXPECT_EQ(engine_->state().current_window()->title, "Loading");  // without the browser's suffix
  const auto held = logs.find("approved window has no readable text yet; holding the session open");
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(held[0].fields["source"], "https://example.org");
  for (const auto& r : logs.records()) EXPECT_EQ(r.fields.dump().find("SECRET"), std::string::npos) << r.message;
}

// ---------------------------------------------------------------------------------------------
// The loop

TEST(TickLength, FollowsIdleTimeAndTheLastReadsKind) {
  struct Case {
    std::optional<std::uint64_t> idle_ms;
    bool lossy;
    int seconds;
  };
  const Case cases[] = {{std::nullopt, false, 1}, {std::nullopt, true, 2}, {0, false, 1},     {29'999, false, 1},
                        {30'000, false, 5},        {30'000, true, 8},       {29'999, true, 2}, {86'400'000, false, 5}};
  for (const auto& c : cases)
    EXPECT_EQ(tick_length(c.idle_ms, c.lossy), seconds(c.seconds)) << c.idle_ms.value_or(0) << " " << c.lossy;
}

TEST_F(EngineDesk, TicksFollowTheLearnersIdleTime) {
  engine_->start();
  show(kNotes, 10);  // active: a read every second, the first at once
  EXPECT_EQ(counting_->reads, 11);
  idle_.set(30'000);
  show(kNotes, 20);  // idle: the tick decided before the read is 5 s
  EXPECT_EQ(counting_->reads, 11 + 4);
}

TEST_F(EngineDesk, NoDesktopWarnsOnceAndRetriesEvery10s) {
  telemetry::ScopedCapture logs;
  desktop_->set_available(false);
  engine_->start();
  show(kNotes, 35);
  EXPECT_EQ(counting_->reads, 4);  // at 0, 10, 20 and 30 s
  std::size_t warns = 0;
  for (const auto& r : logs.find("accessibility not implemented on this platform; backing off"))
    if (r.level == telemetry::Level::Warn) ++warns;
  EXPECT_EQ(warns, 1u);
  EXPECT_EQ(count("sessions"), 0);

  // Once the desktop is back, reads run at the normal pace; a later loss warns again.
  desktop_->set_available(true);
  show(kNotes, 20);
  EXPECT_EQ(counting_->reads, 4 + 16);  // at 40 (the back-off still pending), then every second to 55
  desktop_->set_available(false);
  show(kNotes, 15);
  warns = 0;
  for (const auto& r : logs.find("accessibility not implemented on this platform; backing off"))
    if (r.level == telemetry::Level::Warn) ++warns;
  EXPECT_EQ(warns, 2u);
}

TEST_F(EngineDesk, PermissionRefusalWarnsOncePerStretchAndReaderFailuresKeepTheLoop) {
  telemetry::ScopedCapture logs;
  int calls = 0;
  std::vector<Reader::ReadResult> script;
  using K = capture::accessibility::AccessibilityError::Kind;
  auto reader = std::make_shared<Reader>(
      [&]() -> Reader::ReadResult {
        const int n = calls++;
        if (n == 3) throw std::runtime_error("walk crashed");
        if (n == 4) return std::unexpected(capture::accessibility::AccessibilityError{K::Other, "bus \"gone\""});
        if (n == 5) {
          reading::Harvest h;
          h.app = "notes";
          h.pid = 100;
          h.text = "text";
          return h;
        }
        return std::unexpected(capture::accessibility::AccessibilityError{K::PermissionDenied, {}});
      },
      backend_);
  Engine engine(EngineServices{.db = db(), .bus = bus_, .timer = timer_, .run_on = {}, .idle = idle_,
                               .reader = reader, .prefs = tick_prefs_, .consent = consent_, .capture = capture_,
                               .asked_region = asked_, .outline = outline_, .media = slot_,
                               .now = [this] { return now(); }, .own_pid = kOwnPid, .blocking = {}});
  engine.start();
  timer_.advance(seconds(30));  // refused at 0, 10, 20; throws at 30
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(logs.find("accessibility permission denied; waiting for the user to grant it").size(), 1u);
  EXPECT_EQ(logs.find("reader task panicked").size(), 1u);
  timer_.advance(seconds(2));  // other error at 31, a read at 32
  ASSERT_EQ(logs.find("screen reader error").size(), 1u);
  EXPECT_EQ(logs.find("screen reader error")[0].fields["error"], "Other(\"bus \\\"gone\\\"\")");
  timer_.advance(seconds(11));  // refused again at 33: warned again after the successful read
  EXPECT_EQ(logs.find("accessibility permission denied; waiting for the user to grant it").size(), 2u);
  engine.stop();
}

TEST_F(EngineDesk, StopEndsTheLoop) {
  engine_->start();
  show(kNotes, 3);
  const int reads = counting_->reads;
  engine_->stop();
  show(kNotes, 30);
  EXPECT_EQ(counting_->reads, reads);
  EXPECT_EQ(timer_.pending(), 0u);
}

// A page read for 96 s after its session opened, its paragraphs all filed in the first tick.
class ReadingTime : public EngineDesk {
 protected:
  std::int64_t read_96s() {
    engine_->start();
    show(kNotes, 12);  // the session opens on this tick and files every paragraph
    EXPECT_EQ(count("sessions"), 1);
    show(kNotes, 96);
    return wall_.now_ms();
  }
  // Seconds from the session's start to its end; -1 while it is open.
  std::int64_t seconds_read() {
    return db().query_row("SELECT COALESCE((ended_at - started_at) / 1000, -1) FROM sessions",
                          database::column<std::int64_t>)
        .value();
  }
};

TEST_F(ReadingTime, StoppingTheEngineEndsTheSessionWithItsReadingTime) {
  const std::int64_t stopped_at = read_96s();
  const auto first_paragraph = scalar("SELECT MAX(captured_at) FROM paragraph_snapshots");
  EXPECT_LT(first_paragraph, stopped_at - 90'000);  // nothing new was filed after the first tick
  engine_->stop();
  EXPECT_EQ(scalar("SELECT ended_at FROM sessions"), stopped_at);
  EXPECT_EQ(seconds_read(), 96);
  EXPECT_EQ(engine_->state().active_session(), std::nullopt);
  // The application is going away: nothing is offered for assessment.
  EXPECT_EQ(events("reading:session-ended"), 0u);
  engine_->stop();
  EXPECT_EQ(scalar("SELECT ended_at FROM sessions"), stopped_at);
}

TEST_F(ReadingTime, ASessionLeftOpenByACrashEndsAtItsLastRecordedActivity) {
  const std::int64_t crashed_at = read_96s();
  // What the next start does with the store the crashed run left behind.
  ASSERT_EQ(database::close_abandoned_sessions(db(), crashed_at + 3'600'000).value(), 1);
  const std::int64_t ended = scalar("SELECT ended_at FROM sessions");
  EXPECT_LE(ended, crashed_at);
  EXPECT_GE(ended, crashed_at - kActivityStampMs);
  EXPECT_GE(seconds_read(), 96 - kActivityStampMs / 1000);
}

// The window system stops answering as the application quits: the tick held up in it is not
// waited for, the session ends with its reading time, and the tick files nothing once it returns.
TEST_F(ReadingTime, ATickHeldUpInThePlatformDoesNotKeepTheSessionOpen) {
  read_96s();
  std::mutex m;
  std::condition_variable cv;
  bool held = false, released = false;
  counting_->hold = [&] {
    std::unique_lock lock(m);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  };
  std::thread ticking([&] { timer_.advance(seconds(1)); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return held; });
  }
  const std::int64_t stopped_at = wall_.now_ms();
  engine_->stop();
  EXPECT_EQ(scalar("SELECT ended_at FROM sessions"), stopped_at);
  EXPECT_EQ(engine_->state().active_session(), std::nullopt);
  const auto paragraphs = count("paragraph_snapshots");
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  ticking.join();
  EXPECT_EQ(engine_->state().pending_window(), std::nullopt);  // the late read was not taken up
  EXPECT_EQ(count("sessions"), 1);
  EXPECT_EQ(count("paragraph_snapshots"), paragraphs);
  EXPECT_EQ(scalar("SELECT ended_at FROM sessions"), stopped_at);
}

TEST_F(EngineDesk, OnTheRuntimeStopIsPromptAndNoTickRunsAfterIt) {
  runtime::Runtime rt{1, 2};
  Engine engine(EngineServices{.db = db(), .bus = bus_, .timer = rt.timer(), .run_on = rt.blocking(),
                               .idle = idle_,
                               .reader = make_reader(capture::accessibility::HarvestServices{*counting_, *desktop_, clock_}, backend_,
                                                     tick_prefs_),
                               .prefs = tick_prefs_, .consent = consent_, .capture = capture_, .asked_region = asked_,
                               .outline = outline_, .media = slot_, .now = {}, .own_pid = kOwnPid, .blocking = {}});
  desktop_->set_foreground(kNotes);
  engine.start();
  ASSERT_TRUE(test_support::eventually([&] { return events("reading:window-changed") > 0; }));
  EXPECT_EQ(events("reading:window-changed"), 1u);
  // Stop cancels the next tick rather than waiting for it (bench_reading_tick_bench times it).
  engine.stop();
  const int reads = counting_->reads;
  // A tick would have come within the next second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(counting_->reads, reads);
  rt.shutdown();
}

TEST_F(EngineDesk, PreferencesAreParsedOncePerChangeNotPerStep) {
  engine_->start();
  show(kNotes, 20);
  EXPECT_EQ(tick_prefs_->loads(), 1u);
  config::Prefs p = scenario_prefs();
  p.blocked_apps.push_back("notes");
  p.allowed_apps = {};
  save_prefs(p);
  show(kNotes, 2);
  EXPECT_EQ(tick_prefs_->loads(), 2u);
  EXPECT_FALSE(tick_prefs_->current()->blocked_apps.empty());
  EXPECT_EQ(events("reading:session-ended"), 1u);  // now blocked: the session closes
}

TEST(MaterialIdentity, KindAndKeyOfEachWindow) {
  struct Case {
    std::string app;
    std::optional<std::string> title, source;
    MaterialIdentity expected;
  };
  const Case cases[] = {
      {"chromium", "Tides", "  https://example.org/a?b=1 ",
       {"web", "https://example.org/a?b=1", "https://example.org/a?b=1"}},
      {"evince", "Paper", "file:///home/u/paper.pdf", {"document", "file:///home/u/paper.pdf", "file:///home/u/paper.pdf"}},
      {"gnome-terminal-server", "bash", std::nullopt, {"app", std::nullopt, "gnome-terminal-server::bash"}},
      {"notes", std::nullopt, "   ", {"app", std::nullopt, "notes::"}},
      // Whole executable names: letters inside another name make no browser.
      {"searcharc", "Find", std::nullopt, {"app", std::nullopt, "searcharc::Find"}},
      {"hedgewars", "Game", std::nullopt, {"app", std::nullopt, "hedgewars::Game"}},
      {"firefox", "Start", std::nullopt, {"web", std::nullopt, "firefox::Start"}},
      {"msedge.exe", "Start", std::nullopt, {"web", std::nullopt, "msedge.exe::Start"}},
      // Another scheme keeps the address as key and takes the kind from the app.
      {"firefox", "Files", "ftp://files.example/x", {"web", "ftp://files.example/x", "ftp://files.example/x"}},
      {"filezilla", "Files", "ftp://files.example/x", {"app", "ftp://files.example/x", "ftp://files.example/x"}},
  };
  for (const auto& c : cases) {
    WindowInfo w{c.app, c.title, 1, c.source, std::nullopt};
    EXPECT_EQ(material_identity(w, c.source), c.expected) << c.app;
  }
}

TEST(LoggableSource, DropsQueryAndFragment) {
  EXPECT_EQ(loggable_source(std::string("https://example.org/a/b?token=x#y")), "https://example.org");
  EXPECT_EQ(loggable_source(std::string("file:///home/u/doc.pdf?x=1")), "file:///home/u/doc.pdf");
  EXPECT_EQ(loggable_source(std::nullopt), "");
}

}  // namespace
}  // namespace tess::reading
