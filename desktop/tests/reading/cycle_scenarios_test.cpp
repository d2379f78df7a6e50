// The reading cycle on the scripted desktop: its events, sessions, materials, paragraphs and
// media hand-off as one table of scenarios, consent before any pixel or tree is read, the card's
// answers, and the material each window files into.

#include <gtest/gtest.h>

#include "reading/engine_desk.hpp"

namespace tess::reading::engine_test {
namespace {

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
}  // namespace tess::reading::engine_test
