#pragma once
// Unicode helpers shared by the stores and capture.

#include <string>
#include <string_view>

namespace tess::text {

// Trims Unicode white space (White_Space property) at both ends; invalid UTF-8 is kept as is.
std::string_view trim(std::string_view s);

}  // namespace tess::text

namespace tess::text {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

// The pieces between runs of Unicode white space, joined by single spaces ("  a \t b " -> "a b").
std::string collapse_whitespace(std::string_view s);

// ASCII-only case folding; other bytes are kept.
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace tess::text
