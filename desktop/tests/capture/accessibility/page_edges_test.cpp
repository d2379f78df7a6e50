// Running heads, feet and page numbers of tree pages, on rows as debian-reference, glpk's manual
// and bash's manual give them.

#include "capture/accessibility/page_edges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tess::capture::accessibility {
namespace {

TextRow row(std::string text, double y, double h = 19, std::vector<std::string> parts = {}) {
  if (parts.empty()) parts = {text};
  return TextRow{std::move(text), std::move(parts), {133, y, 900, h}, h};
}

std::vector<std::string> texts(const std::vector<TextRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.text);
  return out;
}

// A page's body rows below the given top row and above the given bottom row.
std::vector<TextRow> page(std::optional<TextRow> top, std::optional<TextRow> bottom, const std::string& body) {
  std::vector<TextRow> rows;
  if (top) rows.push_back(*top);
  for (int i = 0; i < 3; ++i) rows.push_back(row(body + " " + std::to_string(i), 300 + 22 * i));
  if (bottom) rows.push_back(*bottom);
  return rows;
}

TEST(PageEdges, PageNumbersAndHeadsThatHoldOneGo) {
  struct Case {
    std::string name;
    std::optional<TextRow> top, bottom;
    std::vector<std::string> kept;  // of the top and bottom rows
  } const cases[] = {
      {"HeadBesideItsPageNumber", row("Debian Reference 40 / 233", 131, 20, {"Debian Reference", "40 / 233"}),
       std::nullopt, {}},
      {"PageNumberAlone", std::nullopt, row("27", 1400, 18), {}},
      {"PageOfPages", row("Page 3 of 12", 100), std::nullopt, {}},
      // A section's title at a page's top is no head, nor is a row close to the body.
      {"SectionTitleAtTheTop", row("2.4.5 glp get num cols \u2014 retrieve number of columns", 200), std::nullopt,
       {"2.4.5 glp get num cols \u2014 retrieve number of columns"}},
      {"NumberedRowCloseToTheBody", std::nullopt, row("12", 370), {"12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageEdges edges;
    auto kept = texts(edges.strip(page(c.top, c.bottom, "Body row of the page")));
    std::erase_if(kept, [](const std::string& t) { return t.starts_with("Body row"); });
    EXPECT_EQ(kept, c.kept);
  }
}

// A head without a page number goes once it comes back at the same edge of another page; the same
// page read again does not make it a head.
TEST(PageEdges, AHeadIsKnownByComingBackOnAnotherPage) {
  PageEdges edges;
  const auto head = row("GNU Bash Reference Manual", 100);
  EXPECT_EQ(texts(edges.strip(page(head, std::nullopt, "Shell syntax"))).front(), "GNU Bash Reference Manual");
  EXPECT_EQ(texts(edges.strip(page(head, std::nullopt, "Shell syntax"))).front(), "GNU Bash Reference Manual");
  EXPECT_EQ(texts(edges.strip(page(head, std::nullopt, "Shell commands"))).front(), "Shell commands 0");
  edges.forget();
  EXPECT_EQ(texts(edges.strip(page(head, std::nullopt, "Quoting"))).front(), "GNU Bash Reference Manual");
  // A page of two rows has no head or foot to tell.
  EXPECT_EQ(texts(PageEdges().strip({row("27", 100), row("Body", 300)})).size(), 2u);
}

}  // namespace
}  // namespace tess::capture::accessibility
