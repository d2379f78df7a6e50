/*
 * Turns a table of windows into JSON for a scripted desktop and builds a reading engine over it,
 * with a recording event bus, a test store and a media slot that only notes what it was asked to
 * launch. A test finishes its own setup, calls `start()` on the engine and then `show()`, which
 * puts a window in front and advances the manual timer. The engine, slot and wall clocks all
 * derive from that timer, so durations are exact and nothing waits. Results are read back from the
 * bus, the store, `launched_` and the scripted recogniser. Preferences go through `save_prefs()`,
 * which keeps the stored file and the consent policy in step.
 */
#pragma once
// The reading engine on a scripted desktop in virtual time, as the engine's tests see it: the
// windows of the desktop (applications, pages, a player, the program's own), the engine with its
// scripted recogniser and media slot, and the steps that show a window for a while.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <array>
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

namespace tess::reading::engine_test {

using std::chrono::seconds;


// Given both to the engine as its own process and to the `kOwn` window. `kOtherInstance` has pid
// 998, so comparing process ids does not identify it as the program's own.
inline constexpr std::uint32_t kOwnPid = 999;

inline const std::vector<std::string> kArticle = {
    "Tides rise and fall twice a day because the moon pulls the oceans toward it, and the earth turns "
    "beneath that bulge of water.",
    "The sun adds a smaller pull of its own; when sun and moon line up the tides run higher than usual, "
    "and sailors call them spring tides.",
    "When the two pull at right angles the difference between high and low water is smallest; these are "
    "the neap tides of the quarter moons."};

// One window of the scripted desktop: an application with an optional address bar and text.
struct Win {
  // The matching `Window` constant, which is also what `show()` passes to the desktop as the
  // foreground handle.
  int handle;
  // The Chromium windows share pid 200, so moving between them changes the page but not the
  // process.
  std::uint32_t pid;
  std::string title;
  std::string image;
  std::string address;  // empty: no address bar
  std::vector<std::string> paragraphs;
  // Defaulted so that most rows can leave it out. Only a non-empty value puts a `value` on the
  // document node.
  std::string document_address = {};  // the document's own address (a local page)
};

// Numbering starts at 1 because 0 means "no window" to `show()`. The first constant must remain
// the window named by `foreground` in `desktop_json()`.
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
  // Has no row in `kWindows`, since `window_json()` always writes a tree; `desktop_json()` adds
  // this window by hand.
  kNoTree,
};

// The result includes its surrounding quotes and escapes, so callers splice it in as a complete
// JSON value.
inline std::string json_text(const std::string& s) { return json::Json(s).dump(); }

// Writes the address pane, if there is one, ahead of the document. The pane can end in a comma
// because a document node always follows.
inline std::string window_json(const Win& w) {
  std::string children;
  if (!w.address.empty())
    children += R"({"control": "pane", "children": [{"control": "edit", "name": "Address and search bar", "value": )" +
                json_text(w.address) + "}]},";
  std::string texts;
  // Paragraphs are 60 high and start 120 apart: 150 to 210, 270 to 330, 390 to 450. Five fit in
  // the 800-high document; a sixth would end at 810.
  int top = 150;
  for (std::size_t i = 0; i < w.paragraphs.size(); ++i) {
    if (!texts.empty()) texts += ",";
    // Ids: "notes-0" is the first paragraph of the Notes window.
    const std::string id = (w.handle == kNotes ? std::string("notes") : std::to_string(w.handle)) + "-" + std::to_string(i);
    texts += R"({"id": )" + json_text(id) + R"(, "control": "text", "name": )" + json_text(w.paragraphs[i]) +
             R"(, "rect": [120, )" + std::to_string(top) + ", 900, " + std::to_string(top + 60) + "]}";
    top += 120;
  }
  // Without an address the key is left out altogether rather than written as an empty string.
  const std::string doc_value = w.document_address.empty() ? "" : R"("value": )" + json_text(w.document_address) + ", ";
  // A window without paragraphs still gets its document and an empty article, so it has a tree but
  // no text. That differs from `kNoTree`, which has no `root` at all.
  children += R"({"control": "document", )" + doc_value +
              R"("rect": [0, 0, 1000, 800], "children": [{"control": "group", "role": "article", "children": [)" + texts +
              "]}]}";
  return R"({"handle": )" + std::to_string(w.handle) + R"(, "pid": )" + std::to_string(w.pid) +
         R"(, "title": )" + json_text(w.title) + R"(, "image": )" + json_text(w.image) +
         R"(, "root": {"control": "window", "rect": [0, 0, 1000, 800], "children": [)" + children + "]}}";
}


// Rows are found by handle, so their order is free. What the engine may do with a window follows
// from its image name or address and `scenario_prefs()`: `notes` is allowed, `vault` blocked, and
// `sketch` is in neither list. The SECRET in two addresses is there to be searched for in the
// logs.
inline const std::vector<Win> kWindows = {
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

inline std::string desktop_json() {
  std::string windows;
  for (const auto& w : kWindows) {
    if (!windows.empty()) windows += ",";
    windows += window_json(w);
  }
  // A document viewer whose application exposes no tree: the window system tells where it lies.
  windows += R"(, {"handle": )" + std::to_string(kNoTree) +
             R"(, "pid": 900, "title": "manual.pdf", "image": "/usr/bin/evince", "rect": [100, 50, 1100, 850]})";
  // Notes is in front until a test calls `show()`.
  return R"({"foreground": 1, "windows": [)" + windows + "]}";
}

// Counts the reads the engine makes (each read asks first whether there is a desktop at all).
class CountingWindows final : public platform::foreground::ForegroundWindows {
 public:
  // Keeps a reference, so the scripted desktop must outlive this wrapper.
  explicit CountingWindows(test_support::ScriptedDesktop& d) : d_(d) {}
  std::optional<platform::WindowHandle> foreground_window() override {
    // Runs before the desktop is asked, so a hook that blocks holds up the caller at this point.
    // An empty `std::function` would throw if called, hence the test.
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

// Gives the slot a real, non-null task without doing any capture; aborting it has nothing to stop.
class NoTask final : public media::pipeline::CaptureTask {
 public:
  void abort() override {}
};

inline config::Prefs scenario_prefs() {
  config::Prefs p;
  p.allowed_apps = {"notes", "viewer", "reader", "searcharc", "evince"};
  p.blocked_apps = {"vault"};
  // Videos are allowed one at a time by their id: `kLecture` carries `abcdefghijk` and is allowed,
  // while `kOtherVideo` on the same site is left in doubt.
  p.allowed_sources = {"https://example.org", "media:youtube:abcdefghijk", "file:///home/u/tides.html"};
  // No region is stored with it, so the reader window waits until a test saves one.
  p.capture_modes["reader"] = "region";
  return p;
}

// Wall time that follows the virtual time of the ticks.
class TimerClock final : public config::Clock {
 public:
  explicit TimerClock(const runtime::ManualTimer& timer) : timer_(timer) {}
  std::int64_t now_ms() const override {
    // After 13 seconds of ticks this reads `kNoon` + 13000.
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
    // A fatal failure here ends the setup and GoogleTest skips the test body, so no test runs
    // against a half-built desk.
    ASSERT_TRUE(d.has_value()) << d.error().fmt();
    desktop_ = std::move(*d);
    counting_ = std::make_unique<CountingWindows>(*desktop_);
    save_prefs(scenario_prefs());

    // The region window's pixels are read by the scripted recogniser.
    printer_->add(500, platform::window_capture::WindowRect{0, 0, 1000, 800});
    // Tests search the stored paragraphs for "lighthouse keeper" and "lit the lamp", so a change
    // of wording here must be made there too.
    ocr_engine_->set_fallback(std::vector<platform::ocr::EngineLine>{
        {"Chapter one. The lighthouse keeper climbed the stairs every evening at dusk.", 0.95f},
        {"He lit the lamp and watched the ships pass along the dark and rocky coast.", 0.95f}});
    backend_ = std::make_shared<capture::ocr::PlatformOcrBackend>(ocr_engine_, printer_);

    media::pipeline::MediaCaptureSlot::Options o;
    // Replaces the real launch: the source is recorded and an inert task returned, so the size of
    // `launched_` is the number of media starts.
    o.launch = [this](media::pipeline::SlotHandle, media::MediaCaptureState, text::MediaSource source,
                      media::pipeline::CaptureFlags) -> std::shared_ptr<media::pipeline::CaptureTask> {
      launched_.push_back(source);
      return std::make_shared<NoTask>();
    };
    o.now = [this] { return now(); };
    slot_ = media::pipeline::MediaCaptureSlot::create(bus_, db(), o);

    // The reader and the engine get the same object, so both work from one set of preferences.
    tick_prefs_ = std::make_shared<TickPrefs>();
    // The engine is built but not started, which leaves a test time to add printers or change
    // preferences. The designated initialisers must follow the order in which `EngineServices`
    // declares its fields.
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
  // Destroys the engine while the timer, bus and other members it refers to still exist.
  void TearDown() override { engine_.reset(); }

  // Stores the preferences and hands the same values to `consent_`, so the file and the live
  // policy agree.
  void save_prefs(const config::Prefs& p) {
    ASSERT_TRUE(config::Prefs::save(p).has_value());
    consent_.refresh(p);
  }
  // Starts at 1000 seconds instead of zero, so a default-constructed time point lies well in the
  // past; 13 seconds of ticks give 1013.
  Monotonic::time_point now() const { return Monotonic::time_point(seconds(1000)) + timer_.now(); }
  // Shows `window` (0: none) and lets `s` seconds of ticks pass.
  void show(int window, int s) {
    // The window is switched before time moves, so the ticks in this call already see it.
    // Successive calls add up: 11 seconds and then 1 on the same window make 12 without a break.
    desktop_->set_foreground(window == 0 ? std::nullopt : std::optional<platform::WindowHandle>(window));
    timer_.advance(seconds(s));
  }
  // Counts from the start of the test, not since the last step, so a check after a later step
  // includes earlier events.
  std::size_t events(std::string_view name) const { return bus_.named(name).size(); }
  std::int64_t count(const std::string& table) { return scalar("SELECT count(*) FROM " + table); }

  test_support::TempDataHome home_;
  std::unique_ptr<test_support::ScriptedDesktop> desktop_;
  std::unique_ptr<CountingWindows> counting_;
  platform::idle::ScriptedIdleTime idle_;
  runtime::ManualTimer timer_;
  // Members are initialised in declaration order, so `timer_` has to stay above this line, just as
  // `windows_` has to stay above `outline_`.
  TimerClock wall_{timer_};
  events::RecordingEventBus bus_;
  capture::accessibility::ConsentPolicy consent_;
  capture::CaptureShared capture_;
  capture::accessibility::AskedRegion asked_;
  platform::windows::RecordingWindowManager windows_;
  windows::RegionOutline outline_{windows_, [this] { return now(); }};
  // Shared with the OCR backend, so a test can still script the recogniser and inspect its calls
  // once the engine is running.
  std::shared_ptr<platform::ocr::ScriptedOcrEngine> ocr_engine_ = std::make_shared<platform::ocr::ScriptedOcrEngine>();
  std::shared_ptr<platform::window_capture::ScriptedWindowPrinter> printer_ = std::make_shared<platform::window_capture::ScriptedWindowPrinter>();
  std::shared_ptr<capture::ocr::PlatformOcrBackend> backend_;
  media::pipeline::SlotHandle slot_;
  std::vector<text::MediaSource> launched_;
  std::shared_ptr<TickPrefs> tick_prefs_;
  std::unique_ptr<Engine> engine_;
};


}  // namespace tess::reading::engine_test
