#include "capture/accessibility/text_layer.hpp"

#include <algorithm>
#include <cmath>

#include "text/unicode.hpp"

namespace tess::capture::accessibility {
namespace {

bool starts_with_space(std::string_view s) { return !s.empty() && (s.front() == ' ' || s.front() == '\t'); }
bool ends_with_space(std::string_view s) { return !s.empty() && (s.back() == ' ' || s.back() == '\t'); }

// The marks that open a list item.
bool opens_with_bullet(std::string_view row) {
  for (std::string_view b : {"\u2022", "\u25e6", "\u25aa", "\u2023", "\u2043", "\u25cf", "\u25cb", "\u2013 ", "\u2014 ",
                             "- ", "* "})
    if (row.starts_with(b)) return true;
  return false;
}

// A row that ends a sentence: its last character is one of . : ! ? ) and the like.
bool ends_a_sentence(std::string_view row) {
  const auto cps = text::code_points(text::trim(row));
  if (cps.empty()) return false;
  return std::u32string_view(U".:!?)\u201d\"'\u2019").find(cps.back()) != std::u32string_view::npos;
}

// The row ends with a word broken by a hyphen and the next goes on with its lower-case rest.
bool broken_word(std::string_view row, std::string_view next) {
  const auto a = text::code_points(row);
  if (a.size() < 2 || a.back() != U'-' || !text::is_alphanumeric(a[a.size() - 2])) return false;
  const auto b = text::code_points(next);
  return !b.empty() && b.front() >= U'a' && b.front() <= U'z';
}

}  // namespace

std::vector<TextRow> rows_of(std::vector<TextPiece> pieces) {
  std::erase_if(pieces, [](const TextPiece& p) { return p.text.empty() || p.rect.height <= 0; });
  std::stable_sort(pieces.begin(), pieces.end(), [](const TextPiece& a, const TextPiece& b) { return a.rect.y < b.rect.y; });

  struct Band {
    ScreenRect rect;
    std::vector<const TextPiece*> pieces;
  };
  std::vector<Band> bands;
  for (const auto& p : pieces) {
    if (!bands.empty()) {
      Band& b = bands.back();
      if (2 * shared_height(b.rect, p.rect) >= std::min(b.rect.height, p.rect.height)) {
        b.rect = unite(b.rect, p.rect);
        b.pieces.push_back(&p);
        continue;
      }
    }
    bands.push_back({p.rect, {&p}});
  }

  std::vector<TextRow> rows;
  for (auto& b : bands) {
    std::stable_sort(b.pieces.begin(), b.pieces.end(), [](const TextPiece* x, const TextPiece* y) { return x->rect.x < y->rect.x; });
    TextRow row;
    row.rect = b.rect;
    for (const TextPiece* p : b.pieces)
      if (text::has_alphanumeric(p->text)) row.height = std::max(row.height, p->rect.height);
    if (row.height <= 0) row.height = b.rect.height;
    std::string text, part;
    const TextPiece* last = nullptr;
    const auto end_part = [&] {
      if (auto t = text::collapse_whitespace(part); !t.empty()) row.parts.push_back(std::move(t));
      part.clear();
    };
    for (const TextPiece* p : b.pieces) {
      if (last != nullptr) {
        const double gap = p->rect.x - last->rect.right();
        // Pieces drawn apart are words apart, unless one of them brings its own space; far
        // apart, they are parts of the row of their own.
        if (!ends_with_space(text) && !starts_with_space(p->text) && gap > 0.15 * row.height) text += ' ';
        if (gap > 2 * row.height) end_part();
      }
      text += p->text;
      part += p->text;
      last = p;
    }
    end_part();
    row.text = text::collapse_whitespace(text);
    if (!row.text.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<PageParagraph> paragraphs_of(const std::vector<TextRow>& rows) {
  std::vector<PageParagraph> out;
  const TextRow* prev = nullptr;
  for (const auto& row : rows) {
    bool next_paragraph = prev == nullptr;
    if (!next_paragraph) {
      PageParagraph& p = out.back();
      const double h = std::min(p.height, row.height);
      const double gap = row.rect.y - prev->rect.bottom();
      next_paragraph = gap > kParagraphGap * h ||
                       std::abs(row.height - p.height) > kHeightChange * std::max(row.height, p.height) ||
                       opens_with_bullet(row.text) ||
                       // A short row before a longer one ends its paragraph (a title over its
                       // text, the last row of a paragraph set without a gap).
                       prev->rect.width < 0.7 * row.rect.width ||
                       // An indented row after a sentence's end opens the next one.
                       (row.rect.x - prev->rect.x > 0.8 * h && ends_a_sentence(prev->text));
    }
    if (next_paragraph) {
      out.push_back({row.text, row.rect, row.height});
    } else {
      PageParagraph& p = out.back();
      if (broken_word(p.text, row.text)) {
        p.text.pop_back();
      } else {
        p.text += ' ';
      }
      p.text += row.text;
      p.rect = unite(p.rect, row.rect);
    }
    prev = &row;
  }
  return out;
}

}  // namespace tess::capture::accessibility
