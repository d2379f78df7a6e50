#include "json/text_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/strict.hpp"
#include "json/utf8.hpp"

namespace tess::json {

namespace detail {

namespace {

// Whether any of the eight bytes of `w` needs a look: a control character, '"', '\\' or a byte of
// a multi-byte sequence.
constexpr bool needs_look(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  return ((w - ones * 0x20) & ~w & highs) != 0 || has_zero(w ^ (ones * '"')) != 0 || has_zero(w ^ (ones * '\\')) != 0 ||
         (w & highs) != 0;
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  const std::size_t mark = out.size();
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t run = 0;  // start of the bytes copied as they are
  std::size_t i = 0;
  while (i < n) {
    // Plain text goes sixteen or eight bytes at a time.
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // Signed: bytes from 0x80 up count as below 0x20 too.
      const __m128i look = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      const int mask = _mm_movemask_epi8(look);
      if (mask != 0) {
        i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        break;
      }
      i += 16;
    }
#endif
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (needs_look(w)) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t len = utf8_sequence(p + i, n - i);
      if (len == 0) {
        // Rare: the dumper's own replacement of what is not UTF-8.
        out.resize(mark);
        out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
      }
      i += len;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
    run = ++i;
  }
  out.append(s.data() + run, n - run);
  out += '"';
}

namespace {

// A number's shortest digits as std::to_chars writes them in scientific form ("2.375e-01"), laid
// out as the dumper has always laid out reals: positionally from 1e-4 up to 1e15 (a whole
// number with ".0"), else as "1.5e+20".
void append_scientific(std::string& out, const char* first, const char* last) {
  std::array<char, 64> digits{};
  int len = 0;
  const char* p = first;
  for (; p != last && *p != 'e'; ++p)
    if (*p != '.') digits[static_cast<std::size_t>(len++)] = *p;
  int exponent = 0;
  if (p != last) {
    ++p;
    if (p != last && *p == '+') ++p;
    std::from_chars(p, last, exponent);
  }
  char* end = nlohmann::detail::dtoa_impl::format_buffer(digits.data(), len, exponent - (len - 1), -4, 15);
  out.append(digits.data(), end);
}

}  // namespace

void append_real(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (std::signbit(v)) {
    out += '-';
    v = -v;
  }
  if (v == 0) {
    out += "0.0";
    return;
  }
  std::array<char, 48> buf{};
  const auto written = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  append_scientific(out, buf.data(), written.ptr);
}

void append_float32(std::string& out, float v) { append_real(out, shortest_double(v)); }

double shortest_double(float v) {
  if (!std::isfinite(v)) return v;
  // Read through a double, as every reader of these texts reads them (the pages, the strict
  // reader), the shortest digits of a float name that float again except where the double they
  // read as lies on the midpoint between two floats (one magnitude in the whole range); there a
  // digit more is needed.
  std::array<char, 48> buf{};
  auto written = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  double d = v;
  std::from_chars(buf.data(), written.ptr, d);
  if (static_cast<float>(d) == v) return d;
  char* mantissa_end = std::find(buf.data(), written.ptr, 'e');
  const auto digits = std::count_if(buf.data(), mantissa_end, [](char c) { return c >= '0' && c <= '9'; });
  // Scientific form with `precision` digits after the point: one more significant digit each time.
  for (int precision = static_cast<int>(digits); precision < 9; ++precision) {
    written = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, precision);
    std::from_chars(buf.data(), written.ptr, d);
    if (static_cast<float>(d) == v) return d;
  }
  return v;
}

void append_integer(std::string& out, std::int64_t v) {
  std::array<char, 24> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), r.ptr);
}

void append_unsigned(std::string& out, std::uint64_t v) {
  std::array<char, 24> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), r.ptr);
}

}  // namespace detail

namespace {

void append_json(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: detail::append_integer(out, v.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: detail::append_unsigned(out, v.get<std::uint64_t>()); return;
    case Json::value_t::number_float: detail::append_real(out, v.get<double>()); return;
    case Json::value_t::string: detail::append_string(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        append_json(out, e);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        detail::append_string(out, it.key());
        out += ':';
        append_json(out, it.value());
      }
      out += '}';
      return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
  }
  out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string dump(const Json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

}  // namespace tess::json
