/*
 * Works in two steps that keep no state between them. The first compares each line's rectangle
 * with medians taken over the same set of lines and returns the indexes of the odd ones; the
 * second takes one line with its placed characters and splits text and rectangle together.
 * Thresholds are shares of text height or of a median, so they hold at different zoom levels.
 */
#include "platform/automation/line_columns.hpp"

#include <algorithm>
#include <string>

#include "text/unicode.hpp"

namespace tess::platform::automation {
namespace {

// Lines this short say little of the usual advance.
constexpr std::size_t kMeasuringChars = 8;

double width(const ElementRect& r) { return static_cast<double>(r.right - r.left); }
double height(const ElementRect& r) { return static_cast<double>(r.bottom - r.top); }

ElementRect unite(const ElementRect& a, const ElementRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Takes a copy because nth_element reorders it. The input must not be empty; an even count gives
// the upper middle value, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Two characters on different rows: they overlap by less than half the lower one's height.
bool on_other_rows(const ElementRect& a, const ElementRect& b) {
  // Negative when the two lie fully apart vertically. With heights 20 and 10 and an overlap of 4,
  // 8 < 10 puts them on different rows.
  const double overlap = static_cast<double>(std::min(a.bottom, b.bottom) - std::max(a.top, b.top));
  return 2 * overlap < std::min(height(a), height(b));
}

}  // namespace

std::vector<std::size_t> lines_to_look_at(std::span<const LineShape> lines) {
  std::vector<double> advances, heights;
  for (const auto& l : lines)
    if (l.chars >= kMeasuringChars && width(l.rect) > 0) {
      advances.push_back(width(l.rect) / static_cast<double>(l.chars));
      heights.push_back(height(l.rect));
    }
  std::vector<std::size_t> out;
  if (advances.empty()) return out;
  const double usual_advance = median(advances), usual_height = median(heights);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    if (l.chars < 2) continue;
    // With a usual advance of 8, ten characters should take 80; at height 20 the line is picked
    // once it is wider than 80 + 24 = 104.
    if (width(l.rect) - usual_advance * static_cast<double>(l.chars) > kWiderThanItsText * height(l.rect) ||
        height(l.rect) > kTallerThanALine * usual_height)
      out.push_back(i);
  }
  return out;
}

std::vector<TextLine> cut_where_apart(const TextLine& line, std::span<const PlacedChar> chars) {
  if (chars.empty() || std::ranges::any_of(chars, [](const PlacedChar& c) { return !c.rect; })) return {line};
  std::vector<std::size_t> cuts;  // indexes into chars: a part starts there
  for (std::size_t i = 1; i < chars.size(); ++i) {
    const auto& a = *chars[i - 1].rect;
    const auto& b = *chars[i].rect;
    const double h = std::max(height(a), height(b));
    // Only characters that follow each other in the text: white space between them is a gap of
    // its own, which the line's text already shows.
    const bool adjacent = chars[i].byte == chars[i - 1].byte + chars[i - 1].length;
    if (adjacent && h > 0 && (static_cast<double>(b.left - a.right) > kColumnGap * h || on_other_rows(a, b)))
      cuts.push_back(i);
  }
  if (cuts.empty()) return {line};
  cuts.push_back(chars.size());
  std::vector<TextLine> out;
  std::size_t first = 0;
  for (std::size_t cut : cuts) {
    // The first part starts at byte 0 and the last runs to the end of the text, so white space
    // that `chars` leaves out stays in a part.
    const std::size_t from = first == 0 ? 0 : chars[first].byte;
    const std::size_t to = cut == chars.size() ? line.text.size() : chars[cut].byte;
    ElementRect r = *chars[first].rect;
    for (std::size_t k = first + 1; k < cut; ++k) r = unite(r, *chars[k].rect);
    if (std::string part = line.text.substr(from, to - from); !text::is_blank(part)) out.push_back({std::move(part), r});
    first = cut;
  }
  return out;
}

}  // namespace tess::platform::automation
