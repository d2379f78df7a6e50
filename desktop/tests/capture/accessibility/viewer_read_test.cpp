// Document viewers as they expose their pages on Linux: evince (pages of role "page" holding
// their text in lines), pdf.js in firefox-esr (regions "Page 27" with a text layer of one element
// per run) and Chromium's PDF viewer (regions "Page 2" in a document inside the viewer's page, with
// paragraphs of several lines, beside a strip of page thumbnails). Only the pages shown are read,
// their paragraphs joined from the pieces by where they stand, and never the viewer's furniture.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/accessibility/harvest.hpp"
#include "capture/accessibility/read_until_whole.hpp"
#include "config/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "support/scripted_desktop.hpp"

namespace tess::capture::accessibility::viewer_test {
namespace {

using test_support::ScriptedDesktop;

std::string line(const std::string& text, int left, int top, int right, int bottom) {
  return "[\"" + text + "\", " + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(right) +
         ", " + std::to_string(bottom) + "]";
}

// An evince page: its text in the page's own lines (the running head and its page number first,
// as evince gives them), and a link over it that is no text of the page.
// Where `head` is given, it is the page's running head, alone on its row.
std::string evince_page(const std::string& id, bool showing, int top, const std::string& body, const std::string& head = {}) {
  const std::string heads = head.empty() ? line("Debian Reference", 133, top + 80, 284, top + 99) + ", " +
                                               line(id + " / 233", 1132, top + 79, 1208, top + 99)
                                         : line(head, 133, top + 80, 1208, top + 99);
  return R"({"id": ")" + id + R"(", "control": "custom", "role": "page", "showing": )" + (showing ? "true" : "false") +
         R"(, "rect": [25, )" + std::to_string(top * 4) + R"(, 2677, )" + std::to_string(top * 4 + 3749) +
         R"(], "runs": ["page text"], "lines": [)" + heads + ", " +
         line(body + " opens the page,", 133, top + 170, 980, top + 189) + ", " +
         line("and goes on over a second row.", 133, top + 192, 600, top + 211) + ", " +
         line(body + " is a paragraph of its own.", 133, top + 260, 900, top + 279) +
         R"(], "children": [{"control": "hyperlink", "name": "Chapter 2", "rect": [133, 0, 300, 20]}]})";
}

std::string evince_window(const std::string& pages) {
  return R"({"foreground": 1, "windows": [{"handle": 1, "pid": 7, "title": "debian-reference.en.pdf — Debian Reference",
      "image": "/usr/bin/evince", "root": {"control": "window", "rect": [0, 0, 1280, 1000], "children": [
        {"control": "pane", "name": "sidebar", "rect": [0, 50, 200, 1000], "children": [
          {"control": "text", "name": "39", "rect": [10, 60, 190, 80]}, {"control": "text", "name": "40", "rect": [10, 90, 190, 110]}]},
        {"control": "document", "name": "Document View", "rect": [200, 50, 1280, 1000], "children": [)" +
         pages + "]}]}}]}";
}

// pdf.js: a toolbar, the sidebar with the document's outline, and the pages in a scrolled
// container, each page's text layer one element per run.
std::string span(const std::string& text, int left, int top, int width, int height) {
  return R"({"control": "group", "attributes": {"tag": "span"}, "runs": [")" + text + R"("], "rect": [)" +
         std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(left + width) + ", " +
         std::to_string(top + height) + "]}";
}
std::string pdfjs_page(const std::string& label, bool showing, int top, const std::string& spans) {
  return R"({"control": "group", "role": "region", "name": "Page )" + label + R"(", "showing": )" +
         (showing ? "true" : "false") + R"(, "rect": [242, )" + std::to_string(top) + ", 1270, " +
         std::to_string(top + 1325) + R"(], "runs": [{"control": "group", "attributes": {"class": "canvasWrapper"}, "runs": []},
           {"control": "group", "attributes": {"class": "textLayer"}, "runs": [)" + spans + "]}]}";
}
std::string pdfjs_page(int number, bool showing, int top, const std::string& spans) {
  return pdfjs_page(std::to_string(number), showing, top, spans);
}
std::string firefox_window(const std::string& pages) {
  return R"({"foreground": 1, "windows": [{"handle": 1, "pid": 8, "title": "glpk.pdf — Mozilla Firefox",
      "image": "/usr/lib/firefox-esr/firefox-esr", "root": {"control": "window", "rect": [0, 0, 1280, 1020], "children": [
        {"control": "document", "value": "file:///usr/share/doc/glpk-doc/glpk.pdf", "rect": [0, 105, 1280, 1020], "runs": [
          {"control": 50021, "rect": [0, 105, 1280, 137], "runs": [{"control": "button", "name": "Next", "runs": ["Next"]},
             {"control": "group", "runs": ["of 177"]}]},
          {"control": "group", "name": "Sidebar", "rect": [9, 145, 239, 1012], "runs": [
             {"control": "group", "role": "heading", "runs": ["Document outline"]},
             {"control": "hyperlink", "runs": ["Introduction"], "rect": [30, 211, 238, 233]},
             {"control": "hyperlink", "runs": ["Basic API Routines"], "rect": [30, 234, 238, 256]}]},
          {"control": "group", "rect": [231, 137, 1281, 1020], "runs": [
            {"control": "group", "rect": [231, -34140, 1281, 199153], "runs": [)" +
         pages + "]}]}]}]}}]}";
}

// Chromium: the viewer's page holds the thumbnail strip and, inside, the document of the pages,
// each page a landmark without any ARIA role.
std::string chromium_page(int number, bool showing, int top, const std::string& paragraph_lines) {
  return R"({"control": "group", "name": "Page )" + std::to_string(number) + R"(", "showing": )" +
         (showing ? "true" : "false") + R"(, "rect": [375, )" + std::to_string(top) + ", 1191, " +
         std::to_string(top + 1056) + R"(], "runs": [{"control": "group", "runs": ["two rows\nof text"], "lines": [)" +
         paragraph_lines + "]}]}";
}
std::string chromium_window(const std::string& pages) {
  std::string thumbs;
  for (int i = 1; i <= 3; ++i) {
    if (!thumbs.empty()) thumbs += ", ";
    thumbs += R"({"control": "group", "role": "tab", "name": "Thumbnail for page )" + std::to_string(i) +
              R"(", "runs": [{"control": "text", "name": ")" + std::to_string(i) + R"(", "runs": [")" +
              std::to_string(i) + R"("], "rect": [157, )" + std::to_string(200 + 190 * i) + ", 172, " +
              std::to_string(216 + 190 * i) + "]}]}";
  }
  return R"({"foreground": 1, "windows": [{"handle": 1, "pid": 9, "title": "bashref.pdf - Chromium",
      "image": "/usr/lib/chromium/chromium", "root": {"control": "window", "rect": [0, 0, 1280, 1000], "children": [
        {"control": "document", "value": "file:///usr/share/doc/bash/bashref.pdf", "rect": [4, 143, 1276, 996], "runs": [
          {"control": "group", "rect": [68, 199, 304, 996], "runs": [)" +
         thumbs + R"(]},
          {"control": "group", "rect": [305, 199, 1261, 996], "runs": [
            {"control": "document", "name": "PDF document containing 3 pages", "rect": [370, -900, 1191, 2300], "runs": [
              {"control": "group", "role": "region", "rect": [369, -900, 370, -899], "runs": ["Finished loading PDF"]}, )" +
         pages + "]}]}]}]}}]}";
}

struct Case {
  std::string name;
  std::string script;
  std::vector<std::string> blocks;
};

class ViewerRead : public ::testing::TestWithParam<Case> {
 protected:
  test_support::TempDataHome home_;
};

TEST_P(ViewerRead, ReadsThePagesShownAndNothingElse) {
  auto d = ScriptedDesktop::from_json(GetParam().script);
  ASSERT_TRUE(d.has_value()) << d.error().fmt();
  auto r = harvest_foreground({**d, **d}, config::Prefs{});
  ASSERT_TRUE(r && *r);
  std::vector<std::string> texts;
  for (const auto& b : (*r)->blocks) texts.push_back(b.text);
  EXPECT_EQ(texts, GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Viewers, ViewerRead,
    ::testing::Values(
        // Page 40 on screen, page 41 below it within a view's height, the front matter and page 42
        // out of view; the thumbnails and the page's link are the viewer's.
        Case{"EvincePagesOffScreenAndTheirHeads",
             evince_window(evince_page("1", false, -99000, "Front matter") + ", " + evince_page("40", true, 60, "Page forty") +
                           ", " + evince_page("41", true, 1200, "Page forty-one") + ", " +
                           evince_page("42", false, 2400, "Page forty-two")),
             {"Page forty opens the page, and goes on over a second row.", "Page forty is a paragraph of its own.",
              "Page forty-one opens the page, and goes on over a second row.",
              "Page forty-one is a paragraph of its own."}},
        // A running head without a page number is known by coming back on the next page shown,
        // on the first read of the document too.
        Case{"EvinceRunningHeadOnTheFirstRead",
             evince_window(evince_page("40", true, 60, "Page forty", "BASH(1) General Commands Manual BASH(1)") + ", " +
                           evince_page("41", true, 1200, "Page forty-one", "BASH(1) General Commands Manual BASH(1)")),
             {"Page forty opens the page, and goes on over a second row.", "Page forty is a paragraph of its own.",
              "Page forty-one opens the page, and goes on over a second row.",
              "Page forty-one is a paragraph of its own."}},
        // With one page on screen, the page beside it (not shown, nor read) tells the head.
        Case{"EvinceRunningHeadOfALonePage",
             evince_window(evince_page("40", true, 60, "Page forty", "BASH(1) General Commands Manual BASH(1)") + ", " +
                           evince_page("41", false, 1200, "Page forty-one", "BASH(1) General Commands Manual BASH(1)")),
             {"Page forty opens the page, and goes on over a second row.", "Page forty is a paragraph of its own."}},
        // The text layer's runs join into the page's rows and paragraphs; the outline, the
        // toolbar and the page above (rendered, not shown) stay out.
        Case{"PdfJsRunsJoinedOutlineLeftOut",
             firefox_window(pdfjs_page(26, false, -1190, span("Problem retrieving routines", 430, -1062, 324, 23)) + ", " +
                            pdfjs_page(27, true, 128,
                                       span("Synopsis", 370, 302, 78, 18) + ", " + span("The routine", 396, 394, 92, 18) +
                                           ", " + span(" ", 488, 394, 6, 18) + ", " +
                                           span("glp_get_num_cols", 493, 394, 152, 18) + ", " +
                                           span(" returns the current number of columns in the", 645, 394, 497, 18) +
                                           ", " + span("problem object.", 370, 416, 120, 18))),
             {"Synopsis", "The routine glp_get_num_cols returns the current number of columns in the problem object."}},
        // pdf.js names pages by their printed labels: libtasn1's title pages "Page T-1" and
        // "Page T-2", then "Page i" and "Page 1".
        Case{"PdfJsPagesNamedByTheirLabels",
             firefox_window(pdfjs_page("T-1", true, 128, span("Libtasn1", 370, 302, 200, 40)) + ", " +
                            pdfjs_page("T-2", false, 1460, span("Copyright", 370, 1600, 90, 18)) + ", " +
                            pdfjs_page("i", false, 2790, span("Table of Contents", 370, 2900, 150, 18))),
             {"Libtasn1"}},
        // debian-reference page 94 in firefox-esr: the spaces between runs are runs of their own,
        // their neighbours closer than a space's width ("the" ends where "sudo" begins); a title
        // linked to an article holds the link's area below its run.
        Case{"PdfJsSpaceRunsAndLinkedRuns",
             firefox_window(pdfjs_page(
                 94, true, -158,
                 span("4.7.2", 354, 278, 45, 20) + ", " + span(" ", 399, 278, 6, 20) + ", " +
                     R"({"control": "group", "attributes": {"tag": "span"}, "rect": [419, 278, 504, 298], "runs": ["PolicyKit",
                         {"control": "hyperlink", "name": "https://en.wikipedia.org/wiki/PolicyKit", "rect": [354, 318, 418, 337]}]}, )" +
                     span("PolicyKit limits such operations to user accounts belonging to the", 354, 397, 439, 16) + ", " +
                     span(" ", 791, 397, 5, 16) + ", " + span("sudo", 795, 397, 40, 16) + ", " + span(" ", 835, 397, 10, 16) +
                     ", " + span("group on the Debian system.", 843, 397, 192, 16))),
             {"4.7.2 PolicyKit", "PolicyKit limits such operations to user accounts belonging to the sudo group on the Debian system."}},
        // Chromium's pages follow a status line among the document's children: the page beside
        // the lone page shown is found all the same, and tells the head.
        Case{"ChromiumRunningHeadOfALonePage",
             chromium_window(
                 chromium_page(1, false, -900,
                               line("BASH(1) General Commands Manual BASH(1)", 472, -880, 1094, -864) + ", " +
                                   line("The first page.", 472, -800, 900, -784) + ", " +
                                   line("It ends here.", 472, -700, 900, -684)) +
                 ", " +
                 chromium_page(2, true, 180,
                               line("BASH(1) General Commands Manual BASH(1)", 472, 200, 1094, 216) + ", " +
                                   line("The shell reads its input from a file.", 472, 300, 1094, 316) + ", " +
                                   line("It ends at the file's end.", 472, 400, 900, 416)) +
                 ", " +
                 chromium_page(3, false, 1250,
                               line("BASH(1) General Commands Manual BASH(1)", 472, 1270, 1094, 1286) + ", " +
                                   line("The third page.", 472, 1350, 900, 1366) + ", " +
                                   line("It ends here.", 472, 1450, 900, 1466))),
             {"The shell reads its input from a file.", "It ends at the file's end."}},
        // Chromium's thumbnail strip ("1 2 3") is the viewer's; only the page shown is read, its
        // paragraph's lines joined.
        Case{"ChromiumThumbnailsLeftOut",
             chromium_window(chromium_page(1, false, -900, line("The first page.", 472, -800, 900, -784)) + ", " +
                             chromium_page(2, true, 180,
                                           line("Bash is the shell, or command language interpreter, for", 472, 300,
                                                1094, 316) +
                                               ", " + line("the GNU operating system.", 472, 318, 700, 334)) +
                             ", " + chromium_page(3, false, 1250, line("The third page.", 472, 1350, 900, 1366))),
             {"Bash is the shell, or command language interpreter, for the GNU operating system."}}),
    [](const auto& info) { return info.param.name; });

// A page turned is read afresh although the viewer reports no change of its tree.
// Chromium's PDF viewer shows its pages before their text, long before it on a busy machine: the
// pages are waited for, not recognised, until they have stayed without text for a while (a
// scanned document's never get any).
TEST(ViewerReadTurn, ABrowsersPagesWithoutTextAreWaitedForBeforeRecognition) {
  test_support::TempDataHome home;
  auto d = ScriptedDesktop::from_json(chromium_window(
      R"({"control": "group", "name": "Page 1", "showing": true, "rect": [375, 200, 1191, 1256], "runs": []})"));
  ASSERT_TRUE(d.has_value()) << d.error().fmt();
  config::ManualClock clock(1'000'000);
  ForegroundHarvester harvester({**d, **d, clock});
  for (int waited_s : {0, 10, 19}) {
    clock.set(1'000'000 + waited_s * 1000);
    auto r = harvester.harvest(config::Prefs{});
    ASSERT_TRUE(r && *r) << waited_s;
    EXPECT_TRUE((*r)->document_pending) << waited_s;
    EXPECT_FALSE((*r)->document_rect.has_value()) << waited_s;
  }
  clock.set(1'000'000 + 21'000);
  auto r = harvester.harvest(config::Prefs{});
  ASSERT_TRUE(r && *r);
  EXPECT_FALSE((*r)->document_pending);
  EXPECT_TRUE((*r)->document_rect.has_value());
}

TEST(ViewerReadTurn, APageTurnedIsReadWithoutAReportedChange) {
  test_support::TempDataHome home;
  auto d = ScriptedDesktop::from_json(evince_window(evince_page("40", true, 60, "Page forty") + ", " +
                                                    evince_page("41", false, 1200, "Page forty-one")));
  ASSERT_TRUE(d.has_value()) << d.error().fmt();
  (*d)->report_changes(true);
  ForegroundHarvester harvester({**d, **d});
  const auto first_block = [&] {
    auto r = harvester.harvest(config::Prefs{});
    EXPECT_TRUE(r && *r);
    return r && *r && !(*r)->blocks.empty() ? (*r)->blocks.front().text : std::string();
  };
  EXPECT_EQ(first_block(), "Page forty opens the page, and goes on over a second row.");
  EXPECT_EQ(first_block(), "Page forty opens the page, and goes on over a second row.");
  EXPECT_EQ(harvester.walks(), 1u);
  (*d)->set_showing("40", false);
  (*d)->set_showing("41", true);
  (*d)->scroll("41", -1140);
  EXPECT_EQ(first_block(), "Page forty-one opens the page, and goes on over a second row.");
  EXPECT_EQ(harvester.walks(), 2u);
}

// The learner scrolls while a page is read (debian-reference page 93 in firefox-esr, a table's
// head above a list): at whichever call the page moves, no read joins the runs read before the
// move with those read after it (the list's row with the table's head), and the next read, with
// the page standing still, reads it whole.
TEST(ViewerReadTurn, APageScrolledWhileItIsReadIsReadAgain) {
  test_support::TempDataHome home;
  const std::string script = firefox_window(
      R"({"id": "93", "control": "group", "role": "region", "name": "Page 93", "rect": [242, 128, 1270, 1453], "runs": [
           {"control": "group", "attributes": {"class": "textLayer"}, "runs": [)" +
      span("package", 373, 272, 59, 17) + ", " + span(" ", 431, 272, 6, 17) + ", " + span("popcon", 544, 272, 52, 17) +
      ", " + span("size", 655, 272, 25, 17) + ", " + span("\u2022 Lock GRUB menu from editing", 354, 505, 228, 16) + ", " +
      span("With physical access to hard disk, resetting the password is easy.", 354, 548, 641, 17) + "]}]}");
  const std::vector<std::string> expected{"package popcon size", "\u2022 Lock GRUB menu from editing",
                                          "With physical access to hard disk, resetting the password is easy."};
  std::size_t calls = 0;
  {
    auto d = ScriptedDesktop::from_json(script);
    ASSERT_TRUE(d.has_value()) << d.error().fmt();
    const auto before = (*d)->calls();
    auto r = harvest_foreground({**d, **d}, config::Prefs{});
    ASSERT_TRUE(r && *r);
    std::vector<std::string> texts;
    for (const auto& b : (*r)->blocks) texts.push_back(b.text);
    ASSERT_EQ(texts, expected);
    calls = (*d)->calls() - before;
  }
  for (std::size_t at = 1; at <= calls; ++at) {
    auto d = ScriptedDesktop::from_json(script);
    ASSERT_TRUE(d.has_value());
    ForegroundHarvester harvester({**d, **d});
    (*d)->scroll_after(at, "93", -233);
    if (auto r = harvester.harvest(config::Prefs{}); r && *r) {
      for (const auto& b : (*r)->blocks)
        EXPECT_NE(std::ranges::find(expected, b.text), expected.end()) << "moved at call " << at << ": " << b.text;
    }
    auto again = harvester.harvest(config::Prefs{});
    ASSERT_TRUE(again && *again) << "moved at call " << at;
    std::vector<std::string> texts;
    for (const auto& b : (*again)->blocks) texts.push_back(b.text);
    EXPECT_EQ(texts, expected) << "moved at call " << at;
  }
}

// A machine too busy for one read to get through the pages shown: each read hands on the pages
// it read whole, and the next goes on with the page after, never a paragraph twice nor a page in
// part; once all are read, the view is not read again.
TEST(ViewerReadTurn, AReadOutOfBudgetKeepsItsPagesAndTheNextGoesOn) {
  test_support::TempDataHome home;
  auto d = ScriptedDesktop::from_json(evince_window(evince_page("40", true, 60, "Page forty") + ", " +
                                                    evince_page("41", true, 1200, "Page forty-one")));
  ASSERT_TRUE(d.has_value()) << d.error().fmt();
  (*d)->report_changes(true);
  const auto before = (*d)->calls();
  auto whole = harvest_foreground({**d, **d}, config::Prefs{});
  ASSERT_TRUE(whole && *whole);
  const auto expected = (*whole)->blocks;
  ASSERT_EQ(expected.size(), 4u);
  const auto calls = (*d)->calls() - before;

  ForegroundHarvester harvester({**d, **d});
  (*d)->limit_calls_per_read(calls * 3 / 4);  // the first page's text, not the second's
  const int reads = test_reads::read_until_whole(harvester, expected, 10);
  EXPECT_GT(reads, 1) << "the budget let the whole view through at once";
  EXPECT_LE(reads, 6);
  const auto walks = harvester.walks();
  (*d)->limit_calls_per_read(std::nullopt);
  harvester.harvest(config::Prefs{});
  EXPECT_EQ(harvester.walks(), walks);
}

}  // namespace
}  // namespace tess::capture::accessibility::viewer_test
