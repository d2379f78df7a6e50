#pragma once
// The codec of each wire type (json::Codec<T>, specialised in the headers that json/codec.hpp
// gathers) and the entry points over it: encoding, decoding, reading a text and writing one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/strict.hpp"
#include "json/text_writer.hpp"
#include "json/type_model.hpp"

namespace tess::json {

using json::TypeCatalog;
using json::TypeDescription;

template <class T, class Enable = void>
struct Codec;  // encode / decode / describe for each wire type

// ---------------------------------------------------------------------------------------------
// Convenience entry points

template <class T>
Json to_json(const T& value) {
  return Codec<T>::encode(value);
}

template <class T>
Decoded<T> from_json(const Json& value) {
  return Codec<T>::decode(value);
}

// Strict parse + decode; the parsed document is given up to the record.
template <class T>
Decoded<T> read(std::string_view text) {
  auto doc = parse(text);
  if (!doc) return std::unexpected(doc.error());
  return Codec<T>::decode(std::move(*doc));
}

// Direct writing: the value's compact JSON text, byte for byte what dump(Codec<T>::encode(value))
// gives, appended without building the document (no copy of any name or value on the way, one
// reserve for the whole text). Codecs that know how give `write` and `estimate`; any other type
// is encoded and dumped.
template <class T>
concept DirectWrite = requires(std::string& out, const T& v) { Codec<T>::write(out, v); };

template <class T>
void append(std::string& out, const T& value) {
  if constexpr (DirectWrite<T>) {
    Codec<T>::write(out, value);
  } else {
    out += dump(Codec<T>::encode(value));
  }
}

// About the length of the value's text; enough for one reserve in all but rare cases (escapes).
template <class T>
std::size_t estimate(const T& value) {
  if constexpr (requires { Codec<T>::estimate(value); }) {
    return Codec<T>::estimate(value);
  } else {
    return 64;
  }
}

template <class T>
std::string write(const T& value) {
  std::string out;
  out.reserve(estimate(value));
  append(out, value);
  return out;
}

// A list of records already written as JSON text: the store writes its long list replies
// straight from the rows, without building the records. The contract sees the list of T.
template <class T>
struct WrittenList {
  std::string text = "[]";
};

// The text itself, not a copy of it.
template <class T>
std::string write(WrittenList<T>&& value) {
  return std::move(value.text);
}

template <class T>
TypeDescription describe(TypeCatalog& catalog) {
  return Codec<T>::describe(catalog);
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

namespace detail {
// A member of a document decoded from `J`: moved out of an rvalue document, read from a const one.
template <class J>
using member_ref_t = std::conditional_t<std::is_const_v<std::remove_reference_t<J>>, const Json&, Json&&>;
template <class J>
constexpr member_ref_t<J> member(std::conditional_t<std::is_const_v<std::remove_reference_t<J>>, const Json&, Json&> v) {
  return static_cast<member_ref_t<J>>(v);
}
}  // namespace detail

}  // namespace tess::json
