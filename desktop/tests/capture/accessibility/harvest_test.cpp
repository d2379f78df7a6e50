// The foreground harvest over a scripted desktop: identity, address search, walk root, block
// assembly, fallbacks and bounds.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "capture/accessibility/assemble.hpp"
#include "capture/accessibility/harvest.hpp"
#include "config/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "support/scripted_desktop.hpp"
#include "telemetry/log.hpp"

namespace tess::capture::accessibility {
namespace {

using capture::accessibility::BlockFrame;
using capture::accessibility::BlockKind;
using capture::accessibility::Landmark;
using capture::accessibility::WindowHarvest;
using test_support::ScriptedDesktop;

std::unique_ptr<ScriptedDesktop> desktop(const std::string& script) {
  auto d = ScriptedDesktop::from_json(script);
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().fmt());
  return d ? std::move(*d) : nullptr;
}

// One browser-like window (handle 1, pid 9) whose root holds `children`.
std::string window_with(const std::string& children, const std::string& rect = "[0, 0, 1000, 1000]",
                        const std::string& extra = "") {
  return R"({)" + extra + R"("foreground": 1, "windows": [{"handle": 1, "pid": 9, "title": "T", "image": "C:\\x\\app.exe",
             "root": {"control": "window", "rect": )" +
         rect + R"(, "children": [)" + children + "]}}]}";
}

class Harvest : public ::testing::Test {
 protected:
  std::optional<WindowHarvest> harvest(ScriptedDesktop& d) {
    auto r = harvest_foreground({d, d, clock_});
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
  }
  test_support::TempDataHome home_;
  config::ManualClock clock_{1'700'000'000'000};
};

TEST_F(Harvest, ArticlePageGivesIdentityAddressAndBlocks) {
  auto d = desktop(test_support::read_fixture("harvest/article_page.json"));
  auto h = harvest(*d);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->app, "chrome.exe");
  EXPECT_EQ(h->pid, 4242u);
  EXPECT_EQ(h->title, "Tides explained");  // the browser's suffix dropped
  EXPECT_EQ(h->source_uri, "https://example.org/articles/tides");
  EXPECT_EQ(h->root_rect, (capture::accessibility::ScreenRect{100, 50, 1000, 800}));
  EXPECT_FALSE(h->region_rect);
  EXPECT_FALSE(h->page);
  EXPECT_EQ(h->captured_at_ms, 1'700'000'000'000);

  // The article landmark inside the document is the walk root: navigation and footer text never
  // shows, the inline link merges into its paragraph, a wide vertical gap splits a paragraph.
  struct Expected {
    std::string text;
    BlockKind kind;
    std::uint64_t link_chars;
    std::uint64_t depth;
  };
  const std::vector<Expected> expected = {
      {"Tides explained", BlockKind::Heading, 0, 1},
      {"Gravity pulls oceans daily.", BlockKind::Paragraph, 12, 1},
      {"First line.", BlockKind::Paragraph, 0, 1},
      {"Far below. Close after.", BlockKind::Paragraph, 0, 1},
      {"A list entry, with a comma.", BlockKind::ListItem, 0, 1},
      {"Figure 1: the moon.", BlockKind::Caption, 0, 1},
  };
  ASSERT_EQ(h->blocks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(h->blocks[i].text, expected[i].text);
    EXPECT_EQ(h->blocks[i].kind, expected[i].kind);
    EXPECT_EQ(h->blocks[i].landmark, Landmark::Article);
    EXPECT_EQ(h->blocks[i].link_chars, expected[i].link_chars);
    EXPECT_EQ(h->blocks[i].depth, expected[i].depth);
  }
  EXPECT_EQ(h->blocks[0].frame, (BlockFrame{0.02f, 0.125f, 0.48f, 0.0375f}));
  EXPECT_FALSE(h->blocks[4].frame);  // its text element has no rectangle
  EXPECT_EQ(h->text,
            "Tides explained\nGravity pulls oceans daily.\nFirst line.\nFar below. Close after.\n"
            "A list entry, with a comma.\nFigure 1: the moon.");
}

TEST_F(Harvest, NoForegroundWindowOrProcessIsAbsent) {
  auto d = desktop(window_with(R"({"control": "text", "name": "x"})"));
  d->set_foreground(std::nullopt);
  EXPECT_FALSE(harvest(*d));
  auto zero = desktop(R"({"foreground": 1, "windows": [{"handle": 1, "pid": 0, "root": {"control": "window"}}]})");
  EXPECT_FALSE(harvest(*zero));
}

TEST_F(Harvest, ProcessThatCannotBeOpenedIsUnknownAndTheRestStillRuns) {
  auto d = desktop(R"({"foreground": 1, "windows": [{"handle": 1, "pid": 9, "root": {"control": "window",
      "children": [{"control": "text", "name": "Still read"}]}}]})");
  auto h = harvest(*d);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->app, "unknown");
  EXPECT_FALSE(h->title);
  EXPECT_EQ(h->text, "Still read");
  EXPECT_EQ(app_name_of_image(""), "unknown");
  EXPECT_EQ(app_name_of_image("C:\\Windows\\notepad.exe"), "notepad.exe");
  EXPECT_EQ(app_name_of_image("/usr/lib/chromium/chromium"), "chromium");
}

TEST_F(Harvest, WithoutAutomationOnlyTheIdentityIsLeft) {
  for (bool no_automation : {true, false}) {
    auto d = desktop(window_with(R"({"control": "edit", "value": "https://example.org/"},
                                    {"control": "text", "name": "body"})"));
    if (no_automation) {
      d->fail_create(true);
    } else {
      d->fail_window_element(true);
    }
    auto h = harvest(*d);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->app, "app.exe");
    EXPECT_EQ(h->title, "T");
    EXPECT_FALSE(h->source_uri);
    EXPECT_FALSE(h->root_rect);
    EXPECT_TRUE(h->text.empty());
    EXPECT_TRUE(h->blocks.empty());
    EXPECT_EQ(h->captured_at_ms, 1'700'000'000'000);
  }
}

TEST(HarvestAddress, BareHostTest) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"example.org/page", true},
      {"docs.example.co.uk:8080/a/b", true},
      {"bücher.example/x", true},
      {"my-site.io", true},
      {"localhost/path", false},        // single label
      {"192.168.0.1/admin", false},     // last label all digits
      {"example..org/a", false},        // empty label
      {"example.org/a b", false},       // white space
      {"example.c/a", false},           // last label of one byte
      {"/example.org", false},          // nothing before the first "/"
      {"exa_mple.org", false},          // "_" is not a label character
      {"Search or type a URL", false},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(is_bare_host_address(value), expected) << value;
}

TEST_F(Harvest, AddressSearchTakesTheFirstQualifyingValue) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"control": "edit", "value": " http://a.example/x "})", "http://a.example/x"},
      {R"({"control": "edit", "value": "example.org/docs/intro"})", "https://example.org/docs/intro"},
      {R"({"control": "edit", "value": "ftp://files.example.org/a"}, {"control": "edit", "value": "b.example.org"})",
       "https://b.example.org"},
      {R"({"control": "edit", "value": "Search"}, {"control": "edit", "value": "localhost/a"})", std::nullopt},
      // A local page: the address bar's file:// text is passed over, the document's own address
      // is taken.
      {R"({"control": "edit", "value": "file:///home/u/tides.html"},
          {"control": "document", "value": " file:///home/u/tides%20notes.html "})",
       "file:///home/u/tides%20notes.html"},
      {R"({"control": "edit", "value": "file:///etc/passwd"})", std::nullopt},
      // A jump inside a local page leaves it the same document.
      {R"({"control": "document", "value": "file:///home/u/tides.html?from=mail#neap"})", "file:///home/u/tides.html"},
      // A web address still comes first where both are shown.
      {R"({"control": "edit", "value": "https://example.org/a"}, {"control": "document", "value": "file:///x.html"})",
       "https://example.org/a"},
  };
  for (const auto& [children, expected] : cases) {
    auto d = desktop(window_with(children));
    auto h = harvest(*d);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->source_uri, expected) << children;
  }
}

TEST_F(Harvest, NarrowWindowGivesBlocksWithoutFrames) {
  auto d = desktop(window_with(R"({"control": "text", "name": "Hello", "rect": [0, 0, 1, 20]})", "[0, 0, 1, 800]"));
  auto h = harvest(*d);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->blocks.size(), 1u);
  EXPECT_FALSE(h->blocks[0].frame);
}

TEST_F(Harvest, RegionModeReturnsTheDrawnRegionWithoutText) {
  ASSERT_TRUE(config::Prefs::update([](config::Prefs& p) -> Status {
    p.capture_modes["https://example.org"] = "region";
    p.capture_regions["https://example.org"] = {0.25f, 0.5f, 0.5f, 0.25f};
    p.capture_region_baselines["https://example.org"] = {1000.0f, 800.0f};
    return {};
  }));
  auto d = desktop(window_with(R"({"control": "edit", "value": "https://example.org/a"},
                                  {"control": "text", "name": "body"})",
                               "[100, 100, 1100, 900]"));
  auto h = harvest(*d);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->region_rect, (capture::accessibility::ScreenRect{350, 500, 500, 200}));
  EXPECT_TRUE(h->text.empty());
  EXPECT_TRUE(h->blocks.empty());
}

TEST_F(Harvest, PageWithoutBlocksFallsBackInOrder) {
  // The document's text pattern, then the focused field's value, then the names of text elements
  // (here only under a navigation landmark, which the block walk skips).
  const std::string focused = R"({"id": "f", "control": "edit", "value": "  focused value  "})";
  const std::string names = R"({"control": "group", "role": "navigation", "children": [
      {"control": "text", "name": " one "}, {"control": "group", "children": [
        {"control": "text", "name": "two"}]}]})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"control": "document", "text": "  whole document  ", "children": [)" + focused + "]}",
       "  whole document  "},
      {R"({"control": "document", "text": "   ", "children": [)" + focused + "]}", "  focused value  "},
      {names, "one\ntwo"},
      {R"({"control": "group", "role": "banner"})", ""},
  };
  for (const auto& [children, expected] : cases) {
    const bool has_focus = children.find(R"("id": "f")") != std::string::npos;
    auto d = desktop(window_with(children, "[0, 0, 1000, 1000]", has_focus ? R"("focused": "f", )" : ""));
    ASSERT_TRUE(d);
    auto h = harvest(*d);
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->blocks.empty());
    EXPECT_EQ(h->text, expected) << children;
  }
}

TEST_F(Harvest, FallbackTextIsCutAtACharacterBoundary) {
  std::string long_text(16383, 'a');
  long_text += "\u00e9\u00e9";  // two 2-byte characters straddle the 16384-byte limit
  auto d = desktop(window_with(R"({"control": "document", "text": ")" + long_text + R"("})"));
  auto h = harvest(*d);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->text, std::string(16383, 'a'));
  EXPECT_EQ(cut_to_bytes("ab\xc3\xa9", 3), "ab");
  EXPECT_EQ(cut_to_bytes("ab\xc3\xa9", 4), "ab\xc3\xa9");
}

TEST_F(Harvest, WalksAreBounded) {
  // 30 nested groups with a text at the bottom: below depth 24 nothing is read.
  std::string deep = R"({"control": "text", "name": "too deep"})";
  for (int i = 0; i < 30; ++i) deep = R"({"control": "group", "children": [)" + deep + "]}";
  auto d = desktop(window_with(deep));
  auto h = harvest(*d);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->blocks.empty());

  // 2000 paragraphs: one walk visits at most 800 elements.
  std::string wide;
  for (int i = 0; i < 2000; ++i) {
    if (i) wide += ",";
    wide += R"({"control": "group", "children": [{"control": "text", "name": "p)" + std::to_string(i) + R"("}]})";
  }
  auto w = desktop(window_with(wide));
  auto hw = harvest(*w);
  ASSERT_TRUE(hw);
  EXPECT_EQ(hw->blocks.size(), 399u);  // 1 root + 399 paragraphs of 2 elements each
  EXPECT_LE(w->control_type_reads(), 3u * 800u);  // walk-root search, document search, block walk
}

// ---------------------------------------------------------------------------------------------
// Consent before looking, failures, and what is kept between reads

// Windows of several applications over one desktop, each with a paragraph of text.
std::string windows_of(const std::vector<std::pair<std::string, std::string>>& apps) {
  std::string windows;
  int handle = 1;
  for (const auto& [image, title] : apps) {
    if (!windows.empty()) windows += ",";
    windows += R"({"handle": )" + std::to_string(handle) + R"(, "pid": )" + std::to_string(100 + handle) +
               R"(, "title": ")" + title + R"(", "image": ")" + image + R"(", "root": {"control": "window",
               "rect": [0, 0, 800, 600], "children": [{"id": "t)" + std::to_string(handle) +
               R"(", "control": "text", "name": "Some words of )" + title + R"(", "rect": [10, 10, 400, 40]}]}})";
    ++handle;
  }
  return R"({"foreground": 1, "windows": [)" + windows + "]}";
}

TEST_F(Harvest, WindowsThatAreNeverReadAreNotLookedInto) {
  auto d = desktop(windows_of({{"/usr/bin/tessarine", "Tessarine"},   // another instance of this program
                               {"/usr/bin/gnome-shell", "Desktop"},   // the desktop's shell
                               {"/usr/bin/vault", "Passwords"},       // blocked by the learner
                               {"/usr/bin/sketch", "Drawing"}}));     // in doubt
  config::Prefs prefs;
  prefs.blocked_apps = {"vault"};
  ConsentPolicy policy;
  policy.refresh(prefs);
  const struct {
    int window;
    bool own;
    ConsentVerdict verdict;
  } cases[] = {{1, true, ConsentVerdict::Block}, {2, false, ConsentVerdict::Block}, {3, false, ConsentVerdict::Block},
               {4, false, ConsentVerdict::Ask}};
  for (const auto& c : cases) {
    d->set_foreground(c.window);
    auto r = harvest_foreground({*d, *d, clock_, &policy}, prefs);
    ASSERT_TRUE(r && *r) << c.window;
    EXPECT_EQ((*r)->own_window, c.own) << c.window;
    EXPECT_EQ((*r)->verdict, c.verdict) << c.window;
    EXPECT_TRUE((*r)->text.empty()) << c.window;
    EXPECT_TRUE((*r)->blocks.empty()) << c.window;
  }
  EXPECT_EQ(d->control_type_reads(), 0u);  // no element was looked at
  // Once allowed, the same window is walked and its verdict travels with the harvest.
  prefs.allowed_apps = {"sketch"};
  policy.refresh(prefs);
  auto allowed = harvest_foreground({*d, *d, clock_, &policy}, prefs);
  ASSERT_TRUE(allowed && *allowed);
  EXPECT_EQ((*allowed)->verdict, ConsentVerdict::Allow);
  EXPECT_EQ((*allowed)->text, "Some words of Drawing");
}

TEST_F(Harvest, AFailedCallFailsTheReadAndTheNextReadReadsTheWindow) {
  auto d = desktop(windows_of({{"/usr/bin/notes", "Plan"}}));
  ForegroundHarvester harvester({*d, *d, clock_});
  telemetry::ScopedCapture logs;
  for (const char* call : {"name", "children", "rect", "role"}) {
    d->fail_calls(call, true);
    auto failed = harvester.harvest(config::Prefs{});
    ASSERT_FALSE(failed.has_value()) << call << ": a read with a failed call is never an empty harvest";
    EXPECT_EQ(failed.error().kind, AccessibilityError::Kind::Other);
    EXPECT_NE(failed.error().text.find(call), std::string::npos) << failed.error().text;
    d->fail_calls(call, false);
    auto read = harvester.harvest(config::Prefs{});
    ASSERT_TRUE(read && *read) << call;
    EXPECT_EQ((*read)->text, "Some words of Plan") << call;
  }
  // Said at DEBUG, with the failing call.
  const auto lines = logs.find("read without tree text");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].level, telemetry::Level::Debug);
  EXPECT_NE(lines[0].fields["reason"].get<std::string>().find("name"), std::string::npos);
}

TEST_F(Harvest, TheBlocksAreWalkedAgainOnlyAfterAReportedChange) {
  auto d = desktop(windows_of({{"/usr/bin/notes", "Plan"}}));
  ForegroundHarvester harvester({*d, *d, clock_});
  const auto text = [&] {
    auto r = harvester.harvest(config::Prefs{});
    EXPECT_TRUE(r && *r);
    return r && *r ? (*r)->text : std::string();
  };
  // Changes not reported: every read walks.
  text();
  text();
  EXPECT_EQ(harvester.walks(), 2u);
  // Reported: an unchanged tree is walked once, a change is read at the next read.
  d->report_changes(true);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(text(), "Some words of Plan");
  EXPECT_EQ(harvester.walks(), 3u);
  d->set_name("t1", "New words");
  EXPECT_EQ(text(), "New words");
  EXPECT_EQ(harvester.walks(), 4u);
  // The safety net: a full walk at least once a minute, change or not.
  clock_.advance(59'000);
  text();
  EXPECT_EQ(harvester.walks(), 4u);
  clock_.advance(1'000);
  text();
  EXPECT_EQ(harvester.walks(), 5u);
  // Another window in front starts over.
  auto other = desktop(windows_of({{"/usr/bin/notes", "Plan"}, {"/usr/bin/notes", "Other"}}));
  other->report_changes(true);
  ForegroundHarvester two({*other, *other, clock_});
  two.harvest(config::Prefs{});
  other->set_foreground(2);
  auto r = two.harvest(config::Prefs{});
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->text, "Some words of Other");
  EXPECT_EQ(two.walks(), 2u);
}

TEST_F(Harvest, BrowserTitlesLoseTheBrowsersSuffix) {
  auto d = desktop(windows_of({{"/usr/lib/chromium/chromium", "Tides - Chromium"}, {"/usr/bin/notes", "Plan - Chromium"}}));
  auto r = harvest(*d);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Tides");
  d->set_foreground(2);
  r = harvest(*d);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Plan - Chromium");
}

}  // namespace
}  // namespace tess::capture::accessibility
