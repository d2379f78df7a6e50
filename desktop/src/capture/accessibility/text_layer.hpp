#pragma once
// A document page's text as its viewer lays it out, joined into the paragraphs the page shows.
// A viewer gives a page's text in pieces, each with where it stands on screen: pdf.js one element
// per run of one style ("The", "routine", " "), evince and Chromium one line at a time. The pieces
// that stand side by side make a row; rows that follow each other closely, at one text height,
// make a paragraph. A wider gap, another text height (a heading), or a row that opens with a list
// bullet starts the next paragraph. A word broken at a row's end by a hyphen is joined again.
// Pure; no failure.

#include <optional>
#include <string>
#include <vector>

#include "capture/accessibility/policy.hpp"

namespace tess::capture::accessibility {

// A run of one page's text on one row, where the viewer draws it (screen pixels).
struct TextPiece {
  std::string text;
  ScreenRect rect;
  friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

// A row of a page: its pieces side by side, left to right.
struct TextRow {
  std::string text;  // the pieces' texts with a space where they stand apart; trimmed
  std::vector<std::string> parts;  // runs of it drawn apart from each other (a head and its page number)
  ScreenRect rect;   // the pieces' union
  double height = 0;  // the text height: the tallest piece that holds a letter or a digit
  friend bool operator==(const TextRow&, const TextRow&) = default;
};

struct PageParagraph {
  std::string text;  // white space collapsed
  ScreenRect rect;
  double height = 0;  // its rows' text height
  friend bool operator==(const PageParagraph&, const PageParagraph&) = default;
};

// Rows follow each other within a paragraph when the gap between them is at most this share of
// the text height.
inline constexpr double kParagraphGap = 0.5;
// Two text heights differ (a heading and its body) when they differ by more than this share.
inline constexpr double kHeightChange = 0.2;

// The rows of a page's pieces, top to bottom. A piece joins a row when the two overlap by at
// least half the lower one's height; pieces of white space only separate the others.
std::vector<TextRow> rows_of(std::vector<TextPiece> pieces);

// The paragraphs of a page's rows, top to bottom.
std::vector<PageParagraph> paragraphs_of(const std::vector<TextRow>& rows);

}  // namespace tess::capture::accessibility
