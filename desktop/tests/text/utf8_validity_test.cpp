#include <string>

#include <gtest/gtest.h>

#include "text/unicode.hpp"

namespace tess::text {
namespace {

// One validator serves the log filter, the backend address and the caption sidecars: it must
// accept every scalar value in its shortest form and nothing else.
TEST(Utf8Validity, OnlyShortestFormsOfScalarValues) {
  struct {
    std::string text;
    bool valid;
  } const cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},                 // U+00E9
      {"\xE2\x82\xAC", true},                // U+20AC
      {"\xF0\x9F\x98\x80", true},            // U+1F600
      {"\xF4\x8F\xBF\xBF", true},            // U+10FFFF, the last scalar value
      {"\xC0\xAF", false},                   // overlong "/"
      {"\xE0\x80\xAF", false},               // overlong "/" in three bytes
      {"\xF0\x82\x82\xAC", false},           // overlong U+20AC
      {"\xED\xA0\x80", false},               // U+D800, a surrogate
      {"\xED\xBF\xBF", false},               // U+DFFF
      {"\xF4\x90\x80\x80", false},           // above U+10FFFF
      {"\xC3", false},                       // cut short
      {"abc\xE2\x82", false},                // cut short at the end
      {"\x80", false},                       // lone continuation byte
      {"\xFF", false},
      {std::string("a\0b", 3), true},        // NUL is a scalar value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    // The lossy reader agrees: valid text comes through unchanged, invalid text does not.
    EXPECT_EQ(utf8_lossy(c.text) == c.text, c.valid);
  }
}

}  // namespace
}  // namespace tess::text
