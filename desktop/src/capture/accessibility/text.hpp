#pragma once
// Paragraph splitting of a flat window text, for harvests without usable blocks.

#include <string>
#include <string_view>
#include <vector>

namespace tess::capture::accessibility {

// Cuts a window text into paragraphs, in order. A text with blank lines ("\n\n") is cut there,
// each piece's white-space runs collapsed to one space. A text that only breaks lines (native
// viewers, OCR) is re-flowed: trimmed non-blank lines are joined with one space until a line
// ends a sentence (. ! ? " ' ) and their curly and angle closing quotes). Blank text gives none.
std::vector<std::string> split_paragraphs(std::string_view text);

}  // namespace tess::capture::accessibility
