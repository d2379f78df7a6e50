/*
 * Checks strict base64 decoding against fixed texts, then sends random bytes through encoder and
 * decoder. Decoding returns either bytes or an error text, and the refusal cases fix the exact
 * wording, so rewording an error breaks them. The random test ties the encoder, the decoder and
 * the size calculation together.
 */
#include "text/base64.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tess::text {
namespace {

TEST(Base64, DecodesCanonicalText) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {{"", ""},
               {"Zg==", "f"},
               {"Zm8=", "fo"},
               {"Zm9v", "foo"},
               {"Zm9vYg==", "foob"},
               {"Zm9vYmFy", "foobar"},
               {"+/+/", "\xfb\xff\xbf"}};
  for (const auto& c : cases) {
    auto got = base64_decode(c.in);
    ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error();
    EXPECT_EQ(std::string(got->begin(), got->end()), c.out) << c.in;
  }
}

// The length is tested before the bytes: the text with a newline is reported as 9 long, not as a
// bad byte. In "Zh==" the letter h stands for 33, binary 100001, and its low four bits belong to
// no byte, so they must be zero.
TEST(Base64, RefusesWhatIsNotCanonicalStandardBase64) {
  const struct {
    const char* in;
    const char* error;
  } cases[] = {
      {"Zg", "invalid length 2"},  // padding required
      {"Zm9", "invalid length 3"},
      {"Zg=a", "invalid padding"},  // padding must trail
      {"Z===", "invalid padding"},
      {"Zg==Zm9v", "invalid padding"},     // padding only in the last quantum
      {"Zh==", "non-zero trailing bits"},  // not canonical: decodes like "Zg=="
      {"Zm9=", "non-zero trailing bits"},
      {"Zm-v", "invalid byte 0x2d at offset 2"},  // URL-safe alphabet is not standard
      {"Zm9v\nYmFy", "invalid length 9"},
      {"Zm 9", "invalid byte 0x20 at offset 2"},
  };
  for (const auto& c : cases) {
    auto got = base64_decode(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error(), c.error) << c.in;
  }
}

TEST(Base64, RoundTripsRandomBytes) {
  std::mt19937 rng(7);
  // Sizes 0 to 69 cover each remainder modulo 3, and so each padding length, many times over.
  for (std::size_t n = 0; n < 70; ++n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::string enc = base64_encode(bytes);
    EXPECT_EQ(base64_decoded_size(enc).value(), n);
    EXPECT_EQ(base64_decode(enc).value(), bytes);
  }
}

}  // namespace
}  // namespace tess::text
