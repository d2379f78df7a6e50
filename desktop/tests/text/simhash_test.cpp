#include "text/simhash.hpp"

#include <gtest/gtest.h>

namespace tess::text {
namespace {

TEST(SimHash, WorkedFingerprints) {
  struct {
    const char* text;
    const char* hex;
  } const cases[] = {
      {"", "0000000000000000"},        {"?!, ...", "0000000000000000"},
      {"Hello", "a430d84680aabd0b"},   {"Hello, World!", "0410d84600088803"},
      {"abc", "e71fa2190541574b"},     {"The quick brown fox", "0b2000030c6a7109"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_fingerprint(c.text), c.hex) << c.text;
}

TEST(SimHash, FeaturesAndFolding) {
  EXPECT_EQ(fingerprint("Hello, World!"), fingerprint("hello world"));
  EXPECT_EQ(fingerprint("  hello\t\nworld  "), fingerprint("hello-world"));
  // Only ASCII capitals fold.
  EXPECT_NE(fingerprint("\u03a9mega"), fingerprint("\u03c9mega"));
  EXPECT_EQ(fingerprint("\u03c9mega"), fnv1a64("\u03c9mega"));
  // Two words: two features, a bit survives only when both have it.
  EXPECT_EQ(fingerprint("one two"), fnv1a64("one") & fnv1a64("two"));
  // Three words: exactly one shingle.
  EXPECT_EQ(fingerprint("One, two; THREE"), fnv1a64("one two three"));
  // Non-ASCII letters and digits are word characters; punctuation separates.
  EXPECT_EQ(fingerprint("caf\u00e9\u2014\u0661\u0662"), fingerprint("caf\u00e9 \u0661\u0662"));
  EXPECT_EQ(fingerprint("\xff\xfe"), 0u);  // invalid UTF-8 separates like punctuation
}

TEST(SimHash, TextFormIsSixteenLowerCaseHexDigits) {
  EXPECT_EQ(to_hex(0), "0000000000000000");
  EXPECT_EQ(to_hex(0xABCULL), "0000000000000abc");
  EXPECT_EQ(to_hex(~0ULL), "ffffffffffffffff");
  EXPECT_EQ(hamming(fingerprint("a b c d e"), fingerprint("a b c d e")), 0);
}

}  // namespace
}  // namespace tess::text
