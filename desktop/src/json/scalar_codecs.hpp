/*
 * Converts scalar C++ values to and from JSON through specializations of one Codec template.
 * Values go out by two routes: encode builds a Json tree, while write appends the text straight to
 * a string through the detail writers. Coming back, decode checks the kind of the JSON value
 * before reading it and returns a DecodeError on a mismatch, with no coercion between text,
 * booleans and numbers. The codecs keep no state, and describe ignores the catalog because a
 * scalar has nothing to register.
 */
#pragma once
// The codecs of the scalar wire types: text, booleans, integers of every width, reals, the unit
// value and any JSON value passed through.

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "json/codec_base.hpp"

namespace tess::json {

template <>
struct Codec<std::string> {
  static Json encode(const std::string& v) { return v; }
  static void write(std::string& out, const std::string& v) { detail::append_string(out, v); }
  // The 2 covers the quotes; escapes are not counted, so a text with a line break comes out longer
  // than this.
  static std::size_t estimate(const std::string& v) { return v.size() + 2; }
  static Decoded<std::string> decode(const Json& j) {
    if (!j.is_string()) return std::unexpected(invalid_type(j, "a string"));
    return j.get<std::string>();
  }
  // Takes the text out of `j` without copying. The kind is checked first, so on a mismatch `j` is
  // still whole for the message.
  static Decoded<std::string> decode(Json&& j) {
    if (!j.is_string()) return std::unexpected(invalid_type(j, "a string"));
    return std::move(j.get_ref<std::string&>());
  }
  static TypeDescription describe(TypeCatalog&) { return TypeDescription::prim(json::Primitive::String); }
};

template <>
struct Codec<bool> {
  static Json encode(bool v) { return v; }
  static void write(std::string& out, bool v) { out += v ? "true" : "false"; }
  // The length of "false", the longer of the two words.
  static std::size_t estimate(bool) { return 5; }
  static Decoded<bool> decode(const Json& j) {
    // 0, 1 and "true" are refused as well.
    if (!j.is_boolean()) return std::unexpected(invalid_type(j, "a boolean"));
    return j.get<bool>();
  }
  static TypeDescription describe(TypeCatalog&) { return TypeDescription::prim(json::Primitive::Bool); }
};

// Goes by sign and width rather than by type name, so two integer types of the same size and sign,
// such as long and long long on 64-bit Linux, share one primitive.
template <class I>
constexpr json::Primitive integer_primitive() {
  using json::Primitive;
  if constexpr (std::is_signed_v<I>) {
    if constexpr (sizeof(I) == 1) return Primitive::I8;
    else if constexpr (sizeof(I) == 2) return Primitive::I16;
    else if constexpr (sizeof(I) == 4) return Primitive::I32;
    else return Primitive::I64;
  } else {
    if constexpr (sizeof(I) == 1) return Primitive::U8;
    else if constexpr (sizeof(I) == 2) return Primitive::U16;
    else if constexpr (sizeof(I) == 4) return Primitive::U32;
    else return Primitive::U64;
  }
}

// bool has its own codec above, and plain char is not taken as a number; signed char and unsigned
// char are, as 8-bit integers.
template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  static Json encode(I v) { return v; }
  static void write(std::string& out, I v) {
    if constexpr (std::is_signed_v<I>) {
      // Widened first, so that one writer serves every width and an 8-bit value comes out as
      // digits, not as a character.
      detail::append_integer(out, static_cast<std::int64_t>(v));
    } else {
      detail::append_unsigned(out, static_cast<std::uint64_t>(v));
    }
  }
  // A typical length, not a bound: the smallest 64-bit integer takes 20 characters.
  static std::size_t estimate(I) { return 14; }
  static Decoded<I> decode(const Json& j) {
    const auto expected = json::primitive_name(integer_primitive<I>());
    // Must come before the is_number_integer test, which is true for unsigned values too:
    // 18446744073709551615 read there as int64 would become -1.
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      // Compared in 64 bits before narrowing: 300 for an 8-bit unsigned type is over 255 and
      // refused, where a bare cast would give 44.
      if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        return std::unexpected(invalid_value(j, expected));
      }
      return static_cast<I>(v);
    }
    if (j.is_number_integer()) {
      // The parser stores negative numbers this way, but a Json built in code from a signed int
      // can hold a positive one here, so both ends are checked.
      auto v = j.get<std::int64_t>();
      if constexpr (std::is_signed_v<I>) {
        if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
          return std::unexpected(invalid_value(j, expected));
        }
      } else {
        // The sign is tested first; cast to unsigned, -1 would be the largest value.
        if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          return std::unexpected(invalid_value(j, expected));
        }
      }
      return static_cast<I>(v);
    }
    // Reals end here too, even whole ones: 3.0 is not accepted for an integer.
    return std::unexpected(invalid_type(j, expected));
  }
  static TypeDescription describe(TypeCatalog&) { return TypeDescription::prim(integer_primitive<I>()); }
};

template <class F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static Json encode(F v) {  // non-finite values dump as null
    if constexpr (std::is_same_v<F, float>) {
      // Plain widening would turn 0.1f into 0.10000000149011612; this gives the double that prints
      // as 0.1, as `write` does.
      return detail::shortest_double(v);
    } else {
      return static_cast<double>(v);
    }
  }
  static void write(std::string& out, F v) {
    if constexpr (std::is_same_v<F, float>) {
      detail::append_float32(out, v);
    } else {
      detail::append_real(out, static_cast<double>(v));
    }
  }
  static std::size_t estimate(F) { return 20; }
  static Decoded<F> decode(const Json& j) {
    // Integers pass, so 3 reads as 3.0. Null does not, so a non-finite value written as null is
    // refused on the way back.
    if (!j.is_number()) return std::unexpected(invalid_type(j, sizeof(F) == 4 ? "f32" : "f64"));
    const double d = j.get<double>();
    // Unlike the integer codecs, a value out of range is no error here: 1e39 read as a float
    // becomes infinity.
    if constexpr (sizeof(F) < sizeof(double)) {
      // Out of the narrower range: infinity with the value's sign, as a float cast would give.
      if (d > static_cast<double>(std::numeric_limits<F>::max())) return std::numeric_limits<F>::infinity();
      if (d < -static_cast<double>(std::numeric_limits<F>::max())) return -std::numeric_limits<F>::infinity();
    }
    return static_cast<F>(d);
  }
  static TypeDescription describe(TypeCatalog&) {
    return TypeDescription::prim(sizeof(F) == 4 ? json::Primitive::F32 : json::Primitive::F64);
  }
};

// The unit value: null on the wire, the empty tuple in the contract.
template <>
struct Codec<std::monostate> {
  static Json encode(std::monostate) { return nullptr; }
  static void write(std::string& out, std::monostate) { out += "null"; }
  static std::size_t estimate(std::monostate) { return 4; }
  static Decoded<std::monostate> decode(const Json& j) {
    if (!j.is_null()) return std::unexpected(invalid_type(j, "unit"));
    return std::monostate{};
  }
  static TypeDescription describe(TypeCatalog&) { return TypeDescription::unit(); }
};

// Any JSON value, passed through unchanged (parsed strictly where it came from outside). The
// contract describes it as unknown: the pages must look at it before they use it.
template <>
struct Codec<Json> {
  // With no `write` or `estimate` of its own, unlike the codecs above.
  static Json encode(const Json& v) { return v; }
  static Decoded<Json> decode(const Json& j) { return j; }
  // Hands over the whole tree without copying it.
  static Decoded<Json> decode(Json&& j) { return std::move(j); }
  static TypeDescription describe(TypeCatalog&) { return TypeDescription::unknown(); }
};

}  // namespace tess::json
