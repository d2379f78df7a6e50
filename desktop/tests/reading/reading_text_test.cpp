#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/accessibility/policy.hpp"
#include "reading/reading_text.hpp"
#include "text/simhash.hpp"
#include "database/paragraphs.hpp"
#include "database/sessions.hpp"
#include "events/event_bus.hpp"
#include "runtime/runtime.hpp"
#include "support/store_fixture.hpp"
#include "telemetry/log.hpp"

namespace tess::reading {
namespace {

using capture::accessibility::BlockFrame;
using capture::accessibility::BlockKind;
using capture::accessibility::Landmark;

TextBlock block(std::string text, std::optional<Landmark> landmark = Landmark::Main,
                std::optional<BlockFrame> frame = BlockFrame{0.1f, 0.4f, 0.8f, 0.1f}) {
  TextBlock b;
  b.text = std::move(text);
  b.kind = BlockKind::Paragraph;
  b.landmark = landmark;
  b.frame = frame;
  return b;
}

// A sentence-rich text of exactly `n` characters.
std::string prose(std::size_t n, char fill = 'w') {
  std::string s;
  while (s.size() < n) s += std::string(7, fill) + ", ";
  s.resize(n - 1);
  return s + ".";
}

Harvest harvest_of(std::vector<TextBlock> blocks) {
  Harvest h;
  h.app = "reader.exe";
  h.title = "A document";
  h.root = capture::accessibility::ScreenRect{0, 0, 1000, 800};
  for (const auto& b : blocks) {
    if (!h.text.empty()) h.text += '\n';
    h.text += b.text;
  }
  h.blocks = std::move(blocks);
  h.captured_at_ms = 1'700'000'000'123;
  return h;
}

bool keeps(const Harvest& h, std::string_view text) {
  for (const auto& b : h.blocks)
    if (b.text == text) return true;
  return false;
}

class SelectTextTest : public ::testing::Test {
 protected:
  SelectedText run(Harvest& h) { return select_text(slots_, h, prefs_); }
  TextSlots slots_;
  config::Prefs prefs_;
};

TEST_F(SelectTextTest, RecurringMenuLabelIsDroppedFromTheThirdViewOrTheSecondInTheBand) {
  for (int cycle = 0; cycle < 4; ++cycle) {
    // Each cycle another view of the window (the learner scrolled on).
    const std::string article = prose(400, static_cast<char>('a' + cycle));
    // "Menu 3" and "menu  7" share one key and count once per cycle.
    Harvest h = harvest_of({block("Menu 3", Landmark::Navigation), block("menu  7", Landmark::Navigation),
                            block("Top bar", Landmark::Banner, BlockFrame{0, 0.02f, 1, 0.05f}), block(article),
                            block(std::string(121, 'x'), Landmark::ContentInfo)});
    run(h);
    EXPECT_EQ(keeps(h, "Menu 3"), cycle < 2) << "cycle " << cycle;
    EXPECT_EQ(keeps(h, "Top bar"), cycle < 1) << "cycle " << cycle;
    EXPECT_TRUE(keeps(h, article));
    EXPECT_TRUE(keeps(h, std::string(121, 'x'))) << "a block over 120 characters is never chrome";
  }
  std::lock_guard lock(slots_.chrome_mutex);
  EXPECT_EQ(slots_.chrome_memory.cycle, 4u);
  EXPECT_EQ(slots_.chrome_memory.entries.at("menu #").count, 4u);
}

TEST_F(SelectTextTest, AWindowReadAgainUnchangedKeepsItsShortBlocks) {
  // A heading and a short paragraph on screen while the learner reads: the same view every tick.
  for (int cycle = 0; cycle < 15; ++cycle) {
    Harvest h = harvest_of({block("4.1. if Statements", Landmark::Main, BlockFrame{0.1f, 0.05f, 0.8f, 0.04f}),
                            block("This will print"), block(prose(400))});
    run(h);
    EXPECT_TRUE(keeps(h, "4.1. if Statements")) << "cycle " << cycle;
    EXPECT_TRUE(keeps(h, "This will print")) << "cycle " << cycle;
  }
  std::lock_guard lock(slots_.chrome_mutex);
  EXPECT_EQ(slots_.chrome_memory.cycle, 1u);
}

// As the learner scrolls, a heading is in view (with the margin around it) for several views,
// and an entry of the table of contents above it names it: it moves with the page, chrome does
// not. A view read in several parts is one view.
TEST_F(SelectTextTest, ShortBlocksThatMoveWithThePageAreNotChrome) {
  for (int view = 0; view < 5; ++view) {
    const float y = 1.6f - 0.8f * static_cast<float>(view);
    for (int part = 0; part < 3; ++part) {
      std::vector<TextBlock> blocks = {block("Back to top", Landmark::Main, BlockFrame{0.8f, 0.5f, 0.1f, 0.03f})};
      if (view < 2) blocks.push_back(block("8.1.3. Filename encoding", Landmark::Main, BlockFrame{0.1f, y - 0.6f, 0.5f, 0.02f}));
      blocks.push_back(block("8.1.3. Filename encoding", Landmark::Main, BlockFrame{0.1f, y, 0.8f, 0.03f}));
      blocks.push_back(block(prose(300 + 10 * part, static_cast<char>('a' + view))));
      Harvest h = harvest_of(std::move(blocks));
      h.view = view;
      run(h);
      EXPECT_TRUE(keeps(h, "8.1.3. Filename encoding")) << "view " << view << " part " << part;
      EXPECT_EQ(keeps(h, "Back to top"), view < 2) << "view " << view << " part " << part;
    }
  }
  std::lock_guard lock(slots_.chrome_mutex);
  EXPECT_EQ(slots_.chrome_memory.cycle, 5u);
}

// The first screen of a manual: its title at the top, the title of its table of contents and the
// entries, no long paragraph. The browser reports changes while the page settles, and each read
// after one is a new view of the same screen: nothing on it came back, it never went. Once the
// learner scrolls, a bar that stays where it was is chrome again.
TEST_F(SelectTextTest, AScreenReadAgainAfterAChangeIsNotARecurrence) {
  const auto screen = [](float shift) {
    return std::vector<TextBlock>{block("Git User Manual", Landmark::Main, BlockFrame{0.1f, 0.02f - shift, 0.5f, 0.04f}),
                                  block("Table of Contents", Landmark::Main, BlockFrame{0.1f, 0.1f - shift, 0.3f, 0.02f}),
                                  block("1. Repositories and Branches", Landmark::Main, BlockFrame{0.1f, 0.15f - shift, 0.4f, 0.02f}),
                                  block("Navigation bar", Landmark::Main, BlockFrame{0.0f, 0.95f, 1.0f, 0.04f})};
  };
  for (std::uint64_t view = 0; view < 6; ++view) {
    Harvest h = harvest_of(screen(0.0f));
    h.view = view;
    run(h);
    EXPECT_TRUE(keeps(h, "Git User Manual")) << "view " << view;
    EXPECT_TRUE(keeps(h, "Table of Contents")) << "view " << view;
    EXPECT_TRUE(keeps(h, "Navigation bar")) << "view " << view;
  }
  for (std::uint64_t view = 6; view < 9; ++view) {
    Harvest h = harvest_of(screen(0.5f * static_cast<float>(view - 5)));
    h.view = view;
    run(h);
    EXPECT_FALSE(keeps(h, "Navigation bar")) << "view " << view;
    EXPECT_TRUE(keeps(h, "Table of Contents")) << "view " << view;
  }
}

TEST_F(SelectTextTest, ResetForNewWindowForgetsTheChrome) {
  for (int i = 0; i < 3; ++i) {
    Harvest h = harvest_of({block("Menu"), block(prose(400, static_cast<char>('a' + i)))});
    run(h);
  }
  slots_.reset_for_new_window();
  Harvest h = harvest_of({block("Menu"), block(prose(400))});
  run(h);
  EXPECT_TRUE(keeps(h, "Menu"));
}

TEST_F(SelectTextTest, ScoredTextIsCleanedAndCollapsed) {
  const std::string body = prose(200);
  Harvest h = harvest_of({block("Intro   to\tthe topic, with words: many of them. " + body), block("Page 3 of 12"),
                          block("Sidebar links, here and there, many.", Landmark::Complementary)});
  const auto got = run(h);
  EXPECT_EQ(got.text, "Intro   to\tthe topic, with words: many of them. " + body);
  EXPECT_EQ(got.paragraphs, (std::vector<std::string>{"Intro to the topic, with words: many of them. " + body}));
  EXPECT_EQ(h.text, got.text);
}

// Blocks come from the window's structure, its controls left out: a heading that shares its words
// with a viewer's button is the page's own; only page labels go.
TEST_F(SelectTextTest, BlocksKeepTheWordsAViewerToolbarAlsoShows) {
  TextBlock title = block("Table of Contents", Landmark::Main, BlockFrame{0.1f, 0.1f, 0.3f, 0.02f});
  title.kind = BlockKind::Heading;
  const std::string body = prose(300);
  Harvest h = harvest_of({title, block(body), block("12")});
  const auto got = run(h);
  EXPECT_EQ(got.paragraphs, (std::vector<std::string>{"Table of Contents", body}));
  EXPECT_EQ(got.text, "Table of Contents\n" + body);
}

TEST_F(SelectTextTest, FallsBackToTheWholeHarvestOnlyWhenScoringLostTheProse) {
  const std::string kept = prose(100, 'k');
  {
    telemetry::ScopedCapture logs;
    // 100 kept characters, 300 of prose: the whole harvest, each of its blocks a paragraph.
    Harvest h = harvest_of({block(kept), block(prose(200, 's'), Landmark::Complementary)});
    h.text = "Whole text line one\ncontinues here.\n\nPage 2 of 9\n\nSecond part.";
    const auto got = run(h);
    EXPECT_EQ(got.paragraphs, (std::vector<std::string>{kept, prose(200, 's')}));
    EXPECT_EQ(got.text, "Whole text line one\ncontinues here.\n\n\nSecond part.");
    const auto lines = logs.find("main-content extraction kept too little; falling back to the full harvest");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].fields["kept"], 100);
    EXPECT_EQ(lines[0].fields["prose"], 300);
  }
  TextSlots fresh;
  // 100 kept characters, 200 of prose: the scored result.
  Harvest h = harvest_of({block(kept), block(prose(100, 's'), Landmark::Complementary)});
  h.text = "something else entirely.";
  EXPECT_EQ(select_text(fresh, h, prefs_).paragraphs, (std::vector<std::string>{kept}));
}

TEST_F(SelectTextTest, PreformattedBlocksKeepTheirLineBreaksAndLines) {
  // Code with its output: bare numbers and a "print" line would be taken for viewer labels, and
  // collapsing its white space would run the lines together.
  const std::string code = ">>> for i in range(3):\n...     print(i)\n...\n0\n1\n2";
  TextBlock pre = block(code);
  pre.preformatted = true;
  for (bool fallback : {false, true}) {
    TextSlots fresh;
    Harvest h = harvest_of({block(fallback ? prose(100) : prose(300)), pre,
                            block(prose(fallback ? 300 : 100, 's'), Landmark::Complementary)});
    const auto got = select_text(fresh, h, prefs_);
    ASSERT_GE(got.paragraphs.size(), 2u) << fallback;
    EXPECT_EQ(got.paragraphs[1], code) << fallback;
  }
}

TEST_F(SelectTextTest, HarvestWithoutBlocksIsSplit) {
  Harvest h = harvest_of({});
  h.text = "Zoom in\nA line that goes\non.\nAnother";
  const auto got = run(h);
  // Cleaning works per paragraph: the label is dropped from the text but a re-flowed line keeps it.
  EXPECT_EQ(got.paragraphs, (std::vector<std::string>{"Zoom in A line that goes on.", "Another"}));
  EXPECT_EQ(got.text, "A line that goes\non.\nAnother");
}

TEST_F(SelectTextTest, EverythingModeKeepsEveryBlock) {
  const auto key = capture::accessibility::consent_target("reader.exe", std::string("A document"), std::nullopt).key;
  prefs_.capture_modes[key] = "everything";
  Harvest h = harvest_of({block(prose(300)), block("Related reading, elsewhere.", Landmark::Complementary)});
  EXPECT_EQ(run(h).paragraphs.size(), 2u);
}

TEST_F(SelectTextTest, RegionHarvestLeavesTheChromeMemoryAlone) {
  const auto key = capture::accessibility::consent_target("reader.exe", std::string("A document"), std::nullopt).key;
  prefs_.capture_modes[key] = "region";
  prefs_.capture_regions[key] = {0.1f, 0.1f, 0.5f, 0.5f};
  prefs_.capture_region_baselines[key] = {1000, 800};
  Harvest h = harvest_of({});
  h.region = capture::accessibility::ScreenRect{100, 80, 500, 400};
  h.text = "Read by OCR.\nSecond line";
  const auto got = run(h);
  EXPECT_EQ(got.paragraphs, (std::vector<std::string>{"Read by OCR.", "Second line"}));
  std::lock_guard lock(slots_.chrome_mutex);
  EXPECT_EQ(slots_.chrome_memory.cycle, 0u);
}

class CaptureParagraphsTest : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto s = database::insert_session(db(), std::string("reader.exe"), std::string("A document"));
    ASSERT_TRUE(s.has_value());
    session_ = s->id;
  }
  void capture(const Harvest& h, const std::string& text, const std::vector<std::string>& paragraphs,
               const std::string& session) {
    capture_paragraphs(slots_, bus_, db(), runtime_, session, std::nullopt, text, paragraphs, h);
  }
  std::size_t stored() {
    return database::ParagraphsRepo::list_for_session(db(), session_, 100).value().size();
  }

  TextSlots slots_;
  events::RecordingEventBus bus_;
  runtime::Runtime runtime_{1, 1};
  std::string session_;
};

TEST_F(CaptureParagraphsTest, FilesEachParagraphAndAnnouncesItInOrder) {
  telemetry::ScopedCapture logs;
  Harvest h = harvest_of({});
  capture(h, "First.\nSecond.", {"First.", "Second."}, session_);
  const auto events = bus_.named("reading:paragraph-changed");
  ASSERT_EQ(events.size(), 2u);
  const auto first = events[0].json();
  EXPECT_EQ(first.dump(), json::Json({{"session_id", session_},
                                      {"hash", text::hex_fingerprint("First.")},
                                      {"text", "First."},
                                      {"page", nullptr},
                                      {"ts", h.captured_at_ms}})
                              .dump());
  EXPECT_EQ(events[1].json()["text"], "Second.");
  EXPECT_EQ(stored(), 2u);

  // The same text again: nothing filed, nothing announced.
  bus_.clear();
  capture(h, "First.\nSecond.", {"First.", "Second.", "Third."}, session_);
  EXPECT_TRUE(bus_.events().empty());
  EXPECT_EQ(stored(), 2u);

  // After a window change the same text is read again: announced, but the store keeps one copy
  // and the log tells only of the two paragraphs that were new.
  slots_.reset_for_new_window();
  capture(h, "First.\nSecond.", {"First.", "Second."}, session_);
  EXPECT_EQ(bus_.named("reading:paragraph-changed").size(), 2u);
  EXPECT_EQ(stored(), 2u);
  EXPECT_EQ(logs.find("paragraph captured").size(), 2u);
}

TEST_F(CaptureParagraphsTest, PageTravelsToTheSnapshotAndTheEvent) {
  Harvest h = harvest_of({});
  h.region = capture::accessibility::ScreenRect{1, 2, 300, 200};
  h.page = 7;
  capture(h, "OCR text here.", {"OCR text here."}, session_);
  const auto rows = database::ParagraphsRepo::list_for_session(db(), session_, 10).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].page, 7);
  EXPECT_EQ(bus_.named("reading:paragraph-changed").at(0).json()["page"], 7);
}

TEST_F(CaptureParagraphsTest, AFailedSaveIsRetriedOnTheNextCycleOfTheSameText) {
  telemetry::ScopedCapture logs;
  Harvest h = harvest_of({});
  // The store refuses the second paragraph once, as a busy store would.
  sql("CREATE TABLE refuse_once (n INTEGER);"
      "CREATE TRIGGER busy BEFORE INSERT ON paragraph_snapshots WHEN NEW.text = 'B.' "
      "AND (SELECT count(*) FROM refuse_once) = 0 BEGIN SELECT RAISE(ABORT, 'database is locked'); END;");
  capture(h, "A.\nB.", {"A.", "B."}, session_);
  EXPECT_EQ(logs.find("failed to persist paragraph").size(), 1u);
  EXPECT_EQ(stored(), 1u);
  EXPECT_EQ(bus_.named("reading:paragraph-changed").size(), 1u);

  // The same static text next cycle: the missing paragraph is filed, the saved one not twice.
  sql("INSERT INTO refuse_once VALUES (1);");
  capture(h, "A.\nB.", {"A.", "B."}, session_);
  EXPECT_EQ(stored(), 2u);
  EXPECT_EQ(logs.find("failed to persist paragraph").size(), 1u);

  // Fully filed now: a third cycle of the same text costs nothing.
  bus_.clear();
  capture(h, "A.\nB.", {"A.", "B."}, session_);
  EXPECT_TRUE(bus_.events().empty());
  EXPECT_EQ(stored(), 2u);
}

TEST_F(CaptureParagraphsTest, FailedEmissionKeepsTheSnapshot) {
  telemetry::ScopedCapture logs;
  bus_.fail_with("window gone");
  capture(harvest_of({}), "Kept.", {"Kept."}, session_);
  EXPECT_TRUE(logs.contains(telemetry::Level::Warn, "failed to emit paragraph-changed"));
  EXPECT_EQ(stored(), 1u);
}

}  // namespace
}  // namespace tess::reading
