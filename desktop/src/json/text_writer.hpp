#pragma once
// The writers of JSON text shared by the direct writer (json/codec.hpp) and the document's dump
// (json/strict.hpp), so that both give the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tess::json::detail {

// A string as dump writes it: quoted, escaped, invalid UTF-8 replaced.
void append_string(std::string& out, std::string_view s);
// A finite double in its shortest round-trip form ("1.0", "0.1", "1e+20"); null otherwise.
void append_real(std::string& out, double v);
// A finite 32-bit float as the shortest text that reads back as that float ("0.2375", not the
// digits of its widening, 0.23749999701976776), laid out as append_real lays out a double.
void append_float32(std::string& out, float v);
// The double that the float's shortest text reads as: a float carried in a document as this
// double dumps as that same text. Non-finite values pass through (and dump as null).
double shortest_double(float v);
void append_integer(std::string& out, std::int64_t v);
void append_unsigned(std::string& out, std::uint64_t v);

// The same texts written at `out`, which has room enough; each answers the end of what it wrote.
// A string of n bytes takes at most string_room(n) bytes (six per byte escaped, the quotes, and
// the bytes a block copy may store past the end), a number (or null) kNumberRoom.
constexpr std::size_t string_room(std::size_t n) { return 6 * n + 2 + 16; }
inline constexpr std::size_t kNumberRoom = 32;
char* write_string(char* out, std::string_view s);
char* write_real(char* out, double v);
char* write_integer(char* out, std::int64_t v);
char* write_unsigned(char* out, std::uint64_t v);

}  // namespace tess::json::detail
