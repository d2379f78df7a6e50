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

namespace {

// The offset of the first byte at or after `i` that needs a look (see needs_look), or `n`.
std::size_t next_look(const unsigned char* p, std::size_t i, std::size_t n) {
  // Plain text goes sixteen or eight bytes at a time.
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed: bytes from 0x80 up count as below 0x20 too.
    const __m128i look = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    const int mask = _mm_movemask_epi8(look);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (needs_look(w)) break;
    i += 8;
  }
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return i;
    ++i;
  }
  return n;
}

// The escape of a control character, '"' or '\\', written at `out`; its length.
std::size_t write_escape(char* out, unsigned char c) {
  char second = 0;
  switch (c) {
    case '"': second = '"'; break;
    case '\\': second = '\\'; break;
    case '\b': second = 'b'; break;
    case '\t': second = 't'; break;
    case '\n': second = 'n'; break;
    case '\f': second = 'f'; break;
    case '\r': second = 'r'; break;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      std::memcpy(out, esc, sizeof esc);
      return sizeof esc;
    }
  }
  out[0] = '\\';
  out[1] = second;
  return 2;
}

// The body of a string as dump writes it (no quotes), given to `put` run by run; false when the
// text is not UTF-8 (then what was put must be dropped).
template <class Put>
bool escape_body(std::string_view s, Put&& put) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t run = 0;  // start of the bytes copied as they are
  std::size_t i = 0;
  while ((i = next_look(p, i, n)) < n) {
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const std::size_t len = utf8_sequence(p + i, n - i);
      if (len == 0) return false;
      i += len;
      continue;
    }
    put(s.data() + run, i - run);
    char esc[6];
    put(esc, write_escape(esc, c));
    run = ++i;
  }
  put(s.data() + run, n - run);
  return true;
}

// Rare: the dumper's own replacement of what is not UTF-8.
std::string replaced(std::string_view s) { return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void append_string(std::string& out, std::string_view s) {
  const std::size_t mark = out.size();
  out += '"';
  if (!escape_body(s, [&](const char* run, std::size_t len) { out.append(run, len); })) {
    out.resize(mark);
    out += replaced(s);
    return;
  }
  out += '"';
}

char* write_string(char* out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  char* at = out;
  *at++ = '"';
  std::size_t i = 0;
  for (;;) {
    // Plain text is copied sixteen bytes at a time while it is looked at: the room holds the
    // bytes stored past a byte that needs a look, which the next writes cover.
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
      const __m128i look = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      const int mask = _mm_movemask_epi8(look);
      if (mask != 0) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += k;
        at += k;
        break;
      }
      i += 16;
      at += 16;
    }
#endif
    while (i < n) {
      const unsigned char c = p[i];
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      *at++ = static_cast<char>(c);
      ++i;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const std::size_t len = utf8_sequence(p + i, n - i);
      if (len == 0) {
        const std::string text = replaced(s);
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
      }
      std::memcpy(at, p + i, len);
      at += len;
      i += len;
      continue;
    }
    at += write_escape(at, c);
    ++i;
  }
  *at++ = '"';
  return at;
}

char* write_real(char* out, double v) {
  char* at = out;
  if (!std::isfinite(v)) {
    std::memcpy(at, "null", 4);
    return at + 4;
  }
  if (std::signbit(v)) {
    *at++ = '-';
    v = -v;
  }
  if (v == 0) {
    std::memcpy(at, "0.0", 3);
    return at + 3;
  }
  // The shortest digits, as std::to_chars writes them in scientific form ("2.375e-01")...
  char sci[32];
  const char* const sci_end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  char digits[20];
  int len = 0;
  const char* q = sci;
  digits[len++] = *q++;
  if (*q == '.') {
    for (++q; *q != 'e'; ++q) digits[len++] = *q;
  }
  ++q;  // 'e'
  const bool negative = *q++ == '-';
  int exponent = 0;
  for (; q != sci_end; ++q) exponent = exponent * 10 + (*q - '0');
  if (negative) exponent = -exponent;
  // ... laid out as the dumper has always laid out reals: positionally from 1e-4 up to 1e15 (a
  // whole number with ".0"), else as "1.5e+20". The point stands after the first `n` digits.
  const int n = exponent + 1;
  auto put = [&](const char* from, int count) {
    std::memcpy(at, from, static_cast<std::size_t>(count));
    at += count;
  };
  auto zeros = [&](int count) {
    std::memset(at, '0', static_cast<std::size_t>(count));
    at += count;
  };
  if (len <= n && n <= 15) {
    put(digits, len);
    zeros(n - len);
    put(".0", 2);
  } else if (0 < n && n <= 15) {
    put(digits, n);
    *at++ = '.';
    put(digits + n, len - n);
  } else if (-4 < n && n <= 0) {
    put("0.", 2);
    zeros(-n);
    put(digits, len);
  } else {
    *at++ = digits[0];
    if (len > 1) {
      *at++ = '.';
      put(digits + 1, len - 1);
    }
    *at++ = 'e';
    int e = n - 1;
    *at++ = e < 0 ? '-' : '+';
    if (e < 0) e = -e;
    // At least two digits, as printf's %g writes them.
    if (e >= 100) *at++ = static_cast<char>('0' + e / 100);
    *at++ = static_cast<char>('0' + e / 10 % 10);
    *at++ = static_cast<char>('0' + e % 10);
  }
  return at;
}

char* write_integer(char* out, std::int64_t v) { return std::to_chars(out, out + kNumberRoom, v).ptr; }

char* write_unsigned(char* out, std::uint64_t v) { return std::to_chars(out, out + kNumberRoom, v).ptr; }

void append_real(std::string& out, double v) {
  char buf[kNumberRoom];
  out.append(buf, write_real(buf, v));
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
  char buf[kNumberRoom];
  out.append(buf, write_integer(buf, v));
}

void append_unsigned(std::string& out, std::uint64_t v) {
  char buf[kNumberRoom];
  out.append(buf, write_unsigned(buf, v));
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
