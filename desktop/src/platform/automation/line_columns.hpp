#pragma once
// A line of a document's text that holds columns set apart on the page with nothing between them
// in the text: a table's cells, as evince gives bash's option tables ("-pThe pipe buffer size.").
// The text alone cannot tell the columns apart; where the characters stand can. Asking for each
// character's place costs a request per character, so only the lines wider than their characters
// would make them, or taller than a line: those are cut where two characters that follow each
// other stand apart by more than a space's width, or on different rows (a table's cell whose text
// goes on below the next cell's). Pure; no failure.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/automation/automation.hpp"

namespace tess::platform::automation {

// A line as its element lays it out: its characters and its rectangle on screen.
struct LineShape {
  std::size_t chars = 0;
  ElementRect rect;
};

// A line's character, with the bytes it takes in the line's text and where it stands (absent
// where the application could not place it).
struct PlacedChar {
  std::size_t byte = 0;
  std::size_t length = 1;
  std::optional<ElementRect> rect;
};

// Two characters that follow each other stand apart when the gap between them is wider than this
// share of the text height (a space is about 0.3 to 0.45 of it).
inline constexpr double kColumnGap = 0.75;
// A line is looked at closely when it is wider, by more than this many text heights, than its
// characters make it at the element's usual advance (the median over its lines).
inline constexpr double kWiderThanItsText = 1.2;
// Or when it is taller than this many times the element's usual line height (the median).
inline constexpr double kTallerThanALine = 1.5;

// The lines to look at closely, by their index.
std::vector<std::size_t> lines_to_look_at(std::span<const LineShape> lines);

// `line` cut where its characters `chars` (in order, white space left out) stand apart or on
// different rows: the parts, each with the rectangle of its characters. The line is given back whole where no two
// characters stand apart, or where a character has no place.
std::vector<TextLine> cut_where_apart(const TextLine& line, std::span<const PlacedChar> chars);

}  // namespace tess::platform::automation
