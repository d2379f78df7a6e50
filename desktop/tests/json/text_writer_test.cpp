// The writers of JSON text: reals keep the layout they have always had (the shortest digits,
// positional from 1e-4 up to 1e15, else with an exponent), and a long text written through the
// thread's scratch comes out whole, also when another is written while it is.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "json/scratch_text.hpp"
#include "json/text_writer.hpp"

namespace tess::json {
namespace {

// The layout as the writer had it: std::to_chars's shortest scientific digits, placed by the
// JSON library's own formatter.
std::string reference_real(double v) {
  if (!std::isfinite(v)) return "null";
  std::string out;
  if (std::signbit(v)) {
    out += '-';
    v = -v;
  }
  if (v == 0) return out + "0.0";
  char sci[48];
  const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  char digits[64];
  int len = 0;
  const char* p = sci;
  for (; p != end && *p != 'e'; ++p)
    if (*p != '.') digits[len++] = *p;
  int exponent = 0;
  ++p;
  if (*p == '+') ++p;
  std::from_chars(p, end, exponent);
  char* last = nlohmann::detail::dtoa_impl::format_buffer(digits, len, exponent - (len - 1), -4, 15);
  return out + std::string(digits, last);
}

std::string written(double v) {
  std::string out;
  detail::append_real(out, v);
  return out;
}

TEST(TextWriter, RealsKeepTheirLayout) {
  const double edges[] = {0.0, -0.0, 1.0, 2.5, 0.1, 1e-4, 9.999e-5, 0.00012, 1e15, 999999999999999.0, 1e16,
                          123456789012345.6, 1e20, 1e-5, 1e100, 1e-100, 1e-310,
                          std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
  for (double v : edges) EXPECT_EQ(written(v), reference_real(v)) << reference_real(v);
  EXPECT_EQ(written(1e15), "1e+15");
  EXPECT_EQ(written(999999999999999.0), "999999999999999.0");
  EXPECT_EQ(written(1e-5), "1e-05");
  EXPECT_EQ(written(0.0001), "0.0001");
  EXPECT_EQ(written(-1e100), "-1e+100");

  // Any bit pattern, whole numbers and short decimals of every magnitude.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 300'000; ++i) {
    double v = std::bit_cast<double>(rng());
    if (i % 3 == 1) v = std::ldexp(static_cast<double>(rng() % 100'000), static_cast<int>(rng() % 120) - 60);
    if (i % 3 == 2) v = static_cast<double>(rng() % 10'000'000) / std::pow(10.0, static_cast<double>(rng() % 24));
    ASSERT_EQ(written(v), reference_real(v)) << i;
  }
}

TEST(TextWriter, ScratchTextsComeOutWholeAndApart) {
  const std::string long_piece(100'000, 'x');  // past the first room, so the scratch grows
  {
    ScratchText outer;
    outer.append("[");
    for (int i = 0; i < 5; ++i) {
      char* at = outer.room(detail::string_room(long_piece.size()));
      outer.wrote(detail::write_string(at, long_piece));
      // A text written meanwhile on the same thread has a scratch of its own.
      ScratchText inner;
      inner.append("inner");
      EXPECT_EQ(inner.take(), "inner");
    }
    const std::size_t kept = outer.size();
    outer.append(",dropped");
    outer.truncate(kept);
    outer.append("]");
    const std::string text = outer.take();
    EXPECT_EQ(text.size(), 2 + 5 * (long_piece.size() + 2));
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.back(), ']');
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_EQ(outer.size(), 0u);
  }
  // The thread's next text reuses the memory and starts empty.
  ScratchText next;
  next.append("{}");
  EXPECT_EQ(next.take(), "{}");
}

}  // namespace
}  // namespace tess::json
