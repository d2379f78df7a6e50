#include "capture/accessibility/text.hpp"

#include <array>
#include <utility>

#include "text/harvest.hpp"
#include "text/unicode.hpp"

namespace tess::capture::accessibility {
namespace {

// The characters that close a sentence line: . ! ? ” " ’ ' ) »
constexpr std::array<std::string_view, 9> kClosers = {".", "!", "?", "\u201D", "\"", "\u2019", "'", ")", "\u00BB"};

bool ends_paragraph(std::string_view line) {
  for (const auto closer : kClosers)
    if (line.ends_with(closer)) return true;
  return false;
}

std::vector<std::string> split_at_blank_lines(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\n\n", start)) != std::string_view::npos; start = at + 2)
    pieces.push_back(text.substr(start, at - start));
  pieces.push_back(text.substr(start));
  return text::collapsed_pieces(pieces);
}

std::vector<std::string> reflow_lines(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;
    line = text::trim(line);
    if (line.empty()) continue;
    if (!current.empty()) current += ' ';
    current += line;
    if (ends_paragraph(line)) out.push_back(std::exchange(current, {}));
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

std::vector<std::string> split_paragraphs(std::string_view text) {
  if (text.find("\n\n") != std::string_view::npos) return split_at_blank_lines(text);
  return reflow_lines(text);
}

}  // namespace tess::capture::accessibility
