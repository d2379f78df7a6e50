// The reading engine on a real X server: Debian's chromium shows a local article, and the engine
// reads it through the desktop services the application assembles (app::make_linux_desktop),
// with a temporary store and preferences (run inside scripts/desktop-session --wm).
//
// The rig differs from the running application in two places only: the learner is taken as
// active (ticks of 1 s whatever the X idle time), and the settle clock of the cycle can be moved
// forward, so that the 12 s a window must stay in front are not waited for in real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/linux_desktop.hpp"
#include "capture/accessibility/assemble.hpp"
#include "capture/accessibility/harvest.hpp"
#include "capture/ocr/backend.hpp"
#include "commands/note_capture.hpp"
#include "config/temp_data_home.hpp"
#include "database/database.hpp"
#include "database/sessions.hpp"
#include "desktop/chromium_window.hpp"
#include "platform/automation/atspi_automation.hpp"
#include "platform/clipboard/x11_clipboard.hpp"
#include "platform/idle/idle.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "platform/windows/window_manager.hpp"
#include "reading/engine.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "windows/region_frame.hpp"

namespace tess::reading {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test_support::eventually;

constexpr auto kDeadline = test_support::kPatience;
constexpr const char* kTitle = "Tides of the North Sea";
constexpr const char* kFirst = "The tides of the North Sea follow the moon with a patience that sailors have long admired.";
constexpr const char* kLinked = "Twice a day the water rises along the coast and falls again.";

const char* kArticle = R"(<!doctype html><html><head><meta charset="utf-8"><title>Tides of the North Sea</title>
<style>body{background:#fff;color:#000;font-family:sans-serif;margin:40px}
h1{font-size:56px}p{font-size:28px;line-height:1.4}</style></head><body>
<nav><a href="#a">Home</a> <a href="#b">Archive</a></nav>
<main><article>
<h1>Tides of the North Sea</h1>
<p>The tides of the North Sea follow the moon with a patience that sailors have long admired.</p>
<p>Twice a day the water rises <a href="#x">along the coast</a> and falls again.</p>
<p>The shallow basin of the southern North Sea turns the incoming tidal wave around points where the water hardly
rises at all, and sailors, fishermen and walkers on the flats have long learned to read its rhythm.</p>
</article></main>
</body></html>
)";

constexpr const char* kGrowingTitle = "The harbour at dawn";
constexpr const char* kAdded = "By noon the boats return with their catch, and the market along the quay fills with buyers and gulls.";
// A page that grows by one paragraph when its first paragraph is clicked.
const char* kGrowingPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>The harbour at dawn</title>
<style>body{font-family:sans-serif;margin:40px}p{font-size:28px}</style></head><body><main><article>
<p onclick="const p = document.createElement('p'); p.textContent = 'By noon the boats return with their catch, and the market along the quay fills with buyers and gulls.'; document.querySelector('article').appendChild(p);">The harbour wakes early, and the fishing boats leave before the sun has cleared the hills behind the town.</p>
</article></main></body></html>
)";

// Counts the engine's reads: each one first asks whether the accessibility service is there.
class CountingAutomation final : public platform::automation::AutomationFactory {
 public:
  explicit CountingAutomation(platform::automation::AutomationFactory& inner) : inner_(inner) {}
  std::unique_ptr<platform::automation::Automation> create() override {
    ++opened;
    return inner_.create();
  }
  bool available() override {
    ++reads;
    return inner_.available();
  }
  std::atomic<int> reads{0};
  std::atomic<int> opened{0};  // accessibility trees looked into

 private:
  platform::automation::AutomationFactory& inner_;
};

class AutomationOff final : public platform::automation::AutomationFactory {
 public:
  std::unique_ptr<platform::automation::Automation> create() override { return nullptr; }
};

class ReadingEngineTest : public ::testing::Test {
 protected:
  static inline std::unique_ptr<test_support::TempDir> dir;
  static inline std::unique_ptr<test_support::Chromium> browser;
  static inline std::unique_ptr<app::LinuxDesktop> desktop;
  static inline std::shared_ptr<platform::x11::Connection> conn;
  static inline platform::WindowHandle article = 0;
  static inline std::string uri;
  static inline std::string skip_reason;

  static void SetUpTestSuite() {
    conn = platform::x11::Connection::open();
    if (!conn) {
      skip_reason = "no X display (run inside desktop-session)";
      return;
    }
    if (!fs::exists(test_support::kChromiumPath)) {
      skip_reason = "chromium is not installed";
      return;
    }
    desktop = std::make_unique<app::LinuxDesktop>(app::make_linux_desktop());
    if (!desktop->display || !desktop->accessibility) {
      skip_reason = "the desktop session has no display or no accessibility bus";
      return;
    }
    dir = std::make_unique<test_support::TempDir>();
    const fs::path page = dir->path() / "article.html";
    std::ofstream(page) << kArticle;
    uri = test_support::Chromium::file_uri(page);
    browser = test_support::Chromium::launch(dir->path(), page);
    if (!browser) {
      skip_reason = "chromium could not be started";
      return;
    }
    const auto w = test_support::wait_for_foreground(*desktop->foreground, kTitle, kDeadline);
    if (!w) {
      skip_reason = "chromium did not show the article";
      return;
    }
    article = *w;
    // The renderer publishes the page's tree a little after the window appears.
    auto factory = desktop->automation;
    capture::accessibility::HarvestServices services{*desktop->foreground, *factory};
    eventually(
        [&] {
          auto h = capture::accessibility::harvest_foreground(services, config::Prefs{});
          return h && *h && (*h)->text.find("follow the moon") != std::string::npos;
        },
        kDeadline);
  }

  static void TearDownTestSuite() {
    browser.reset();
    desktop.reset();
    conn.reset();
    dir.reset();
  }

  void SetUp() override {
    if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
    auto opened = database::Database::open(store_dir_.path());
    ASSERT_TRUE(opened.has_value()) << opened.error().fmt();
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(test_support::activate(article));
    ASSERT_TRUE(test_support::wait_for_foreground(*desktop->foreground, kTitle, kDeadline));
  }

  void TearDown() override {
    if (engine_) engine_->stop();
    runtime_.shutdown();
  }

  void save_prefs(const config::Prefs& p) {
    ASSERT_TRUE(config::Prefs::save(p).has_value());
    consent_.refresh(p);
  }

  // The engine of the application over the real desktop, started.
  void start_engine() {
    auto backend = std::make_shared<capture::ocr::PlatformOcrBackend>(std::make_shared<platform::ocr::TesseractEngine>(),
                                                                      desktop->printer);
    auto tick_prefs = std::make_shared<TickPrefs>();
    counting_ = std::make_unique<CountingAutomation>(*desktop->automation);
    engine_ = std::make_unique<Engine>(EngineServices{
        .db = *db_,
        .bus = bus_,
        .timer = runtime_.timer(),
        .run_on = runtime_.blocking(),
        .idle = idle_,
        .reader = make_reader(capture::accessibility::HarvestServices{*desktop->foreground, *counting_, config::system_clock(), &consent_,
                                                                      /*own_pid=*/1},
                              backend, tick_prefs),
        .prefs = tick_prefs,
        .consent = consent_,
        .capture = capture_,
        .asked_region = asked_,
        .outline = outline_,
        .media = nullptr,
        .now = [this] { return now(); },
        // The application is another process: this one's windows count as another application.
        .own_pid = 1,
        .blocking = {}});
    engine_->start();
  }

  Monotonic::time_point now() const { return Monotonic::now() + std::chrono::seconds(skipped_.load()); }
  // Lets the window the engine waits on count as settled.
  void skip_settle_delay() { skipped_ += 13; }
  // Waits until the engine has made `n` more reads.
  bool reads_pass(int n) {
    const int target = counting_->reads.load() + n;
    return eventually([&] { return counting_->reads.load() >= target; }, kDeadline);
  }

  // The screen point at fraction `fx` across (and half-way down) the block whose text is `text`.
  static std::optional<std::pair<int, int>> point_in(std::string_view text, double fx) {
    capture::accessibility::HarvestServices services{*desktop->foreground, *desktop->automation};
    const auto h = capture::accessibility::harvest_foreground(services, config::Prefs{});
    if (!h || !*h || !(*h)->root_rect) return std::nullopt;
    const auto& root = *(*h)->root_rect;
    for (const auto& b : (*h)->blocks) {
      if (!b.frame || b.text.find(text) == std::string::npos) continue;
      return std::make_pair(static_cast<int>(root.x + (b.frame->x + b.frame->width * fx) * root.width),
                            static_cast<int>(root.y + (b.frame->y + b.frame->height / 2) * root.height));
    }
    return std::nullopt;
  }
  // The screen point at the centre of the link named `name`.
  static std::optional<std::pair<int, int>> link_point(std::string_view name) {
    auto a = desktop->automation->create();
    if (!a) return std::nullopt;
    const auto root = a->element_from_window(article);
    if (!root) return std::nullopt;
    const auto link = capture::accessibility::find_element(*a, *root, [&](platform::automation::Element e) {
      return a->control_type(e) == platform::automation::control_type::Hyperlink && a->name(e) == name;
    });
    const auto r = link ? a->bounding_rect(*link) : std::nullopt;
    if (!r) return std::nullopt;
    return std::make_pair(static_cast<int>((r->left + r->right) / 2), static_cast<int>((r->top + r->bottom) / 2));
  }
  static bool click(std::pair<int, int> at, int times = 1) {
    return test_support::run_program({"xdotool", "mousemove", std::to_string(at.first), std::to_string(at.second),
                                      "click", "--repeat", std::to_string(times), "--delay", "80", "1"}) == 0;
  }
  // The address the article's document element tells right now.
  static std::string document_address() {
    auto a = desktop->automation->create();
    if (!a) return {};
    const auto root = a->element_from_window(article);
    if (!root) return {};
    const auto doc = capture::accessibility::find_element(
        *a, *root, [&](platform::automation::Element e) { return a->control_type(e) == platform::automation::control_type::Document; });
    return doc ? a->value(*doc).value_or("") : std::string();
  }

  std::size_t events(std::string_view name) const { return bus_.named(name).size(); }
  std::int64_t scalar(const std::string& query) const {
    return db_->query_row(query, database::column<std::int64_t>).value_or(-1);
  }
  std::string text_of(const std::string& query) const {
    return db_->query_row(query, database::column<std::string>).value_or("<none>");
  }
  bool window_changed_to(std::string_view title) const {
    for (const auto& e : bus_.named("reading:window-changed")) {
      const auto j = e.json();
      if (j.contains("title") && j["title"].is_string() && j["title"].get<std::string>().find(title) != std::string::npos)
        return true;
    }
    return false;
  }

  test_support::TempDataHome home_;  // the preferences file of this test
  test_support::TempDir store_dir_;
  std::optional<database::Database> db_;
  runtime::Runtime runtime_{1, 2};
  events::RecordingEventBus bus_;
  platform::idle::ScriptedIdleTime idle_;
  std::unique_ptr<CountingAutomation> counting_;
  capture::accessibility::ConsentPolicy consent_;
  capture::CaptureShared capture_;
  capture::accessibility::AskedRegion asked_;
  platform::windows::RecordingWindowManager windows_;
  windows::RegionOutline outline_{windows_, [this] { return now(); }};
  std::atomic<int> skipped_{0};
  std::unique_ptr<Engine> engine_;
};

TEST_F(ReadingEngineTest, AllowedLocalPageIsReadIntoASessionUntilAnotherWindowTakesTheFocus) {
  config::Prefs p;
  p.allowed_sources = {uri};
  save_prefs(p);
  start_engine();

  // The window and its address: a local page is a source of its own.
  ASSERT_TRUE(eventually([&] { return window_changed_to(kTitle) && engine_->state().pending_window(); }, kDeadline));
  const auto changed = bus_.named("reading:window-changed").front().json();
  EXPECT_EQ(changed["app"], "chromium");
  EXPECT_EQ(changed["source_uri"], uri);
  EXPECT_EQ(changed["pid"], browser->pid());
  EXPECT_EQ(events("reading:tracking-active"), 1u);
  EXPECT_EQ(events("reading:tracking-request"), 0u);
  EXPECT_EQ(scalar("SELECT count(*) FROM sessions"), 0);

  skip_settle_delay();
  // The paragraphs of one read are saved one after the other: the last one tells the read is filed.
  ASSERT_TRUE(eventually(
      [&] { return scalar(std::string("SELECT count(*) FROM paragraph_snapshots WHERE text = '") + kLinked + "'") > 0; },
      kDeadline));
  const auto session = engine_->state().active_session();
  ASSERT_TRUE(session);
  // The material is the local document, keyed by its address.
  EXPECT_EQ(text_of("SELECT kind || ' ' || source_uri || ' ' || content_hash FROM materials"),
            "document " + uri + " " + uri);
  EXPECT_EQ(scalar("SELECT count(*) FROM materials"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM paragraph_snapshots WHERE material_id = '" + session->material_id +
                   "' AND session_id = '" + session->session_id + "'"),
            scalar("SELECT count(*) FROM paragraph_snapshots"));
  // Each paragraph, and the heading, as a row of its own.
  EXPECT_EQ(scalar("SELECT count(*) FROM paragraph_snapshots WHERE text = 'Tides of the North Sea'"), 1);
  EXPECT_EQ(scalar(std::string("SELECT count(*) FROM paragraph_snapshots WHERE text = '") + kFirst + "'"), 1)
      << text_of("SELECT group_concat(text, ' | ') FROM paragraph_snapshots");
  EXPECT_EQ(scalar(std::string("SELECT count(*) FROM paragraph_snapshots WHERE text = '") + kLinked + "'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM paragraph_snapshots WHERE text LIKE '%Archive%'"), 0);
  // Every stored paragraph went out once; the unchanged page files nothing more.
  ASSERT_TRUE(reads_pass(3));
  const auto stored = scalar("SELECT count(*) FROM paragraph_snapshots");
  EXPECT_EQ(events("reading:paragraph-changed"), static_cast<std::size_t>(stored));
  EXPECT_EQ(bus_.named("reading:paragraph-changed").front().json()["session_id"], session->session_id);

  // A jump inside the page (its link to "#x") leaves the window and its session as they are.
  const auto link = link_point("along the coast");
  ASSERT_TRUE(link);
  const auto changes = events("reading:window-changed");
  ASSERT_TRUE(click(*link));
  ASSERT_TRUE(eventually([&] { return document_address() == uri + "#x"; }, kDeadline)) << document_address();
  ASSERT_TRUE(reads_pass(3));
  EXPECT_EQ(events("reading:window-changed"), changes);
  EXPECT_EQ(events("reading:session-ended"), 0u);
  EXPECT_EQ(engine_->state().active_session(), session);

  // Another window in front: the session ends, in the store and for the pages.
  test_support::ScratchWindow other(conn, "Scratch pad");
  ASSERT_TRUE(test_support::activate(other.handle()));
  ASSERT_TRUE(eventually([&] { return events("reading:session-ended") == 1; }, kDeadline));
  EXPECT_TRUE(window_changed_to("Scratch pad"));
  EXPECT_FALSE(engine_->state().active_session());
  EXPECT_EQ(scalar("SELECT count(*) FROM sessions WHERE ended_at IS NOT NULL AND id = '" + session->session_id + "'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM paragraph_snapshots"), stored);
}

TEST_F(ReadingEngineTest, BlockedApplicationIsNeverRead) {
  config::Prefs p;
  p.allowed_sources = {uri};  // the page itself would be allowed: the application's block wins
  p.blocked_apps = {"chromium"};
  save_prefs(p);
  start_engine();
  ASSERT_TRUE(eventually([&] { return window_changed_to(kTitle); }, kDeadline));
  skip_settle_delay();
  ASSERT_TRUE(reads_pass(4));
  EXPECT_FALSE(engine_->state().pending_window());
  EXPECT_FALSE(engine_->state().active_session());
  EXPECT_EQ(scalar("SELECT count(*) FROM sessions"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM materials"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM paragraph_snapshots"), 0);
  EXPECT_EQ(events("reading:paragraph-changed"), 0u);
  EXPECT_EQ(events("reading:tracking-active"), 0u);
  EXPECT_EQ(events("reading:tracking-request"), 0u);
  EXPECT_EQ(events("capture:region-request"), 0u);
  EXPECT_EQ(counting_->opened.load(), 0) << "the blocked application's tree was looked into";
}

#ifdef TESSARINE_TEST_HAVE_TESSERACT
TEST_F(ReadingEngineTest, CaptureRegionOverTheRenderedPageIsReadByRecognition) {
  // A region of about 1000 x 700 pixels from the window's top left: the toolbar, the heading and
  // the article's paragraphs.
  capture::accessibility::HarvestServices services{*desktop->foreground, *desktop->automation};
  const auto h = capture::accessibility::harvest_foreground(services, config::Prefs{});
  ASSERT_TRUE(h && *h && (*h)->root_rect);
  const auto root = *(*h)->root_rect;
  config::Prefs p;
  p.allowed_sources = {uri};
  p.capture_modes[uri] = "region";
  p.capture_regions[uri] = {0.0f, 0.0f, static_cast<float>(std::min(1.0, 1000.0 / root.width)),
                            static_cast<float>(std::min(1.0, 700.0 / root.height))};
  p.capture_region_baselines[uri] = {static_cast<float>(root.width), static_cast<float>(root.height)};
  save_prefs(p);
  start_engine();

  ASSERT_TRUE(eventually([&] { return engine_->state().pending_window().has_value(); }, kDeadline));
  skip_settle_delay();
  ASSERT_TRUE(eventually([&] { return scalar("SELECT count(*) FROM paragraph_snapshots") > 0; }, kDeadline));
  const auto session = engine_->state().active_session();
  ASSERT_TRUE(session);
  // The recognised text, not the tree's: the drawn region was never asked for again.
  EXPECT_GE(scalar("SELECT count(*) FROM paragraph_snapshots WHERE text LIKE '%follow the moon%'"), 1)
      << text_of("SELECT group_concat(text, ' | ') FROM paragraph_snapshots");
  EXPECT_EQ(events("capture:region-request"), 0u);
  EXPECT_EQ(text_of("SELECT kind FROM materials"), "document");
  EXPECT_EQ(events("reading:paragraph-changed"),
            static_cast<std::size_t>(scalar("SELECT count(*) FROM paragraph_snapshots")));
}
#endif

TEST_F(ReadingEngineTest, SelectedParagraphBecomesANoteAndTheLearnersClipboardIsKept) {
  const auto material = database::find_or_create_material(*db_, "document", kTitle, uri, uri);
  ASSERT_TRUE(material.has_value());

  // Select the first paragraph with a triple click at its middle.
  const auto middle = point_in(kFirst, 0.5);
  ASSERT_TRUE(middle);
  ASSERT_TRUE(click(*middle, 3));
  capture::accessibility::HarvestServices services{*desktop->foreground, *desktop->automation};

  // The learner's clipboard: a text and a picture, from another application.
  auto learner = platform::clipboard::X11Clipboard::open();
  ASSERT_NE(learner, nullptr);
  std::string png("\x89PNG\r\n\x1a\nlearner picture", 23);
  platform::clipboard::ClipboardContent offered;
  offered.formats = {{"UTF8_STRING", "UTF8_STRING", 8, {'m', 'i', 'n', 'e'}},
                     {"image/png", "image/png", 8, std::vector<std::uint8_t>(png.begin(), png.end())}};
  ASSERT_TRUE(learner->restore_all(offered));

  // The shortcut's capture, through the tree, and where the tree tells no selection through the
  // browser's highlight, or else the copy keystroke.
  AutomationOff off;
  struct Path {
    const char* name;
    platform::automation::AutomationFactory& selection;
    platform::clipboard::Highlight* highlight;
  };
  for (const Path& path : {Path{"tree", *desktop->automation, desktop->highlight.get()},
                           Path{"highlight", off, desktop->highlight.get()}, Path{"copy keystroke", off, nullptr}}) {
    SCOPED_TRACE(path.name);
    commands::NoteCaptureApp app{
        capture::accessibility::SelectionServices{path.selection, *desktop->clipboard, *desktop->keyboard, {},
                                                  desktop->foreground.get(), path.highlight},
        [&] { return capture::accessibility::harvest_foreground(services); },
        bus_,
        {},
        {},
    };
    ASSERT_TRUE(eventually(
        [&] {
          // The selection may take a moment to reach the tree after the clicks.
          auto note = commands::note_capture_selection_body(app, *db_);
          if (!note) return false;
          EXPECT_EQ(note->source_text, kFirst);
          EXPECT_EQ(note->material_id, material->id);
          EXPECT_EQ(note->source_uri, uri);
          return true;
        },
        10s));
    auto reader = platform::clipboard::X11Clipboard::open();
    EXPECT_EQ(reader->read_text(), "mine");
    const auto image = reader->read_format("image/png");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->data, offered.formats[1].data);
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM notes WHERE material_id = '" + material->id + "'"), 3);
  EXPECT_EQ(events("note:captured"), 3u);
}

TEST_F(ReadingEngineTest, OneReadFetchesTheAttributesOfEachElementOnce) {
  capture::accessibility::HarvestServices services{*desktop->foreground, *desktop->automation};
  const auto before = platform::automation::atspi_call_counts();
  const auto h = capture::accessibility::harvest_foreground(services, config::Prefs{});
  const auto after = platform::automation::atspi_call_counts();
  ASSERT_TRUE(h && *h);
  ASSERT_GE((*h)->blocks.size(), 3u);
  const auto elements = after.elements - before.elements;
  const auto fetches = after.attribute_fetches - before.attribute_fetches;
  EXPECT_GT(fetches, 0u);
  EXPECT_LE(fetches, elements) << "attribute fetches for " << elements << " elements";
}

// Runs last: it leaves a second browser window open.
TEST_F(ReadingEngineTest, ParagraphThatAppearsOnThePageIsFiledInTheOpenSession) {
  const fs::path page = dir->path() / "growing.html";
  std::ofstream(page) << kGrowingPage;
  const std::string growing = test_support::Chromium::file_uri(page);
  config::Prefs p;
  p.allowed_sources = {growing};
  save_prefs(p);
  ASSERT_TRUE(browser->open_window(page));
  ASSERT_TRUE(test_support::wait_for_foreground(*desktop->foreground, kGrowingTitle, kDeadline));
  start_engine();
  ASSERT_TRUE(eventually([&] { return engine_->state().pending_window().has_value(); }, kDeadline));
  skip_settle_delay();
  ASSERT_TRUE(eventually([&] { return scalar("SELECT count(*) FROM paragraph_snapshots") == 1; }, kDeadline));
  const auto session = engine_->state().active_session();
  ASSERT_TRUE(session);

  const auto first = point_in("The harbour wakes early", 0.3);
  ASSERT_TRUE(first);
  ASSERT_TRUE(click(*first));
  ASSERT_TRUE(eventually([&] { return scalar(std::string("SELECT count(*) FROM paragraph_snapshots WHERE text = '") + kAdded + "'") == 1; },
                         kDeadline))
      << text_of("SELECT group_concat(text, ' | ') FROM paragraph_snapshots");
  EXPECT_EQ(engine_->state().active_session(), session);
  EXPECT_EQ(events("reading:session-ended"), 0u);
  EXPECT_EQ(bus_.named("reading:paragraph-changed").back().json()["text"], kAdded);
}

}  // namespace
}  // namespace tess::reading
