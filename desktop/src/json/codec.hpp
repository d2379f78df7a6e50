#pragma once
// Records declared once. A record is a plain struct plus one `record_spec` declaration found by
// argument-dependent lookup:
//
//   struct Session { std::string id; std::int64_t started_at; std::optional<std::int64_t> ended_at; };
//   constexpr auto record_spec(const Session*) {
//     return json::record<Session>("Session", "A reading session.",
//         json::field("id", &Session::id),
//         json::field("started_at", &Session::started_at, "Epoch ms."),
//         json::field("ended_at", &Session::ended_at));
//   }
//
// From it come the strict decoding, the ordered encoding and the type description of the command
// contract. Fields of std::optional type read a missing member or null as absent; `.defaulted()`
// fields keep the struct's initial value when missing; every other field is required. An
// external enumeration (variant names as strings) is declared the same way with `enum_spec`.
//
// Custom wire shapes (AppError, tagged unions) specialise json::Codec<T> directly.
//
// Decoding takes the document as a const reference, or as an rvalue to move its texts and values
// out instead of copying them (`read` does this with the document it parsed, so a large text in a
// reply is held once, not once in the document and again in the record). A codec that has no
// rvalue form is given the rvalue as a const reference.

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "json/type_model.hpp"
#include "json/strict.hpp"

namespace tess::json {

using json::TypeCatalog;
using json::TypeDescription;

template <class T, class Enable = void>
struct Codec;  // encode / decode / describe for each wire type

// ---------------------------------------------------------------------------------------------
// Record declarations

template <class C, class M>
struct FieldSpec {
  std::string_view name;
  M C::*member;
  std::string_view doc{};
  bool is_defaulted = false;      // missing member keeps the struct's initial value
  bool is_optional_key = false;   // the contract marks the key as possibly absent
  bool skip_when_absent = false;  // an absent optional value is left out when writing
  void (*absent_fill)(C&) = nullptr;  // sets the value a missing member stands for

  constexpr FieldSpec defaulted() const {
    auto f = *this;
    f.is_defaulted = true;
    return f;
  }
  constexpr FieldSpec optional_key() const {
    auto f = *this;
    f.is_optional_key = true;
    return f;
  }
  constexpr FieldSpec skip_if_absent() const {
    auto f = *this;
    f.skip_when_absent = true;
    f.is_optional_key = true;
    return f;
  }
  // A missing member takes the value `fill` sets, which may differ from the struct's initial
  // value (a fresh record and an old file that lacks the key can mean different things).
  constexpr FieldSpec when_absent(void (*fill)(C&)) const {
    auto f = *this;
    f.absent_fill = fill;
    return f;
  }
  constexpr bool may_be_absent() const { return is_defaulted || is_optional_key || absent_fill != nullptr; }
};

template <class C, class M>
constexpr FieldSpec<C, M> field(std::string_view name, M C::*member, std::string_view doc = {}) {
  return FieldSpec<C, M>{name, member, doc};
}

template <class C, class... F>
struct RecordSpec {
  std::string_view name;
  std::string_view doc;
  std::string_view location;
  std::tuple<F...> fields;
  bool sequence_form = false;  // also read from an array of the fields in declaration order

  // Accepts [field0, field1, ...] as well as the object form; trailing fields that may be
  // absent may be left out of the array.
  constexpr RecordSpec accepting_sequence() const {
    auto r = *this;
    r.sequence_form = true;
    return r;
  }
};

template <class C, class... F>
constexpr RecordSpec<C, F...> record(std::string_view name, std::string_view doc, F... fields) {
  return RecordSpec<C, F...>{name, doc, {}, std::tuple<F...>(fields...)};
}

template <class E>
struct VariantSpec {
  E value;
  std::string_view name;
  std::string_view doc{};
};

template <class E>
constexpr VariantSpec<E> variant_of(E value, std::string_view name, std::string_view doc = {}) {
  return VariantSpec<E>{value, name, doc};
}

template <class E, std::size_t N>
struct EnumSpec {
  std::string_view name;
  std::string_view doc;
  std::array<VariantSpec<E>, N> variants;
  bool map_form = false;  // also read {"<variant>": null}

  constexpr EnumSpec accepting_map_form() const {
    auto e = *this;
    e.map_form = true;
    return e;
  }
};

template <class E, class... V>
constexpr EnumSpec<E, sizeof...(V)> enumeration(std::string_view name, std::string_view doc, V... variants) {
  return EnumSpec<E, sizeof...(V)>{name, doc, {variants...}};
}

// The readable name of a C++ type ("tess::database::Session"): the identity of a declared type
// in the contract's catalog, which tells two types apart that ask for the same name.
std::string demangle(const char* mangled);
template <class T>
std::string type_identity() {
  return demangle(typeid(T).name());
}

template <class T>
concept Record = requires { record_spec(static_cast<const T*>(nullptr)); };

template <class T>
concept ExternalEnum = std::is_enum_v<T> && requires { enum_spec(static_cast<const T*>(nullptr)); };

template <class T>
constexpr auto spec_of() {
  if constexpr (Record<T>) {
    return record_spec(static_cast<const T*>(nullptr));
  } else {
    return enum_spec(static_cast<const T*>(nullptr));
  }
}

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
namespace detail {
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
}  // namespace detail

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

// ---------------------------------------------------------------------------------------------
// Scalars

template <>
struct Codec<std::string> {
  static Json encode(const std::string& v) { return v; }
  static void write(std::string& out, const std::string& v) { detail::append_string(out, v); }
  static std::size_t estimate(const std::string& v) { return v.size() + 2; }
  static Decoded<std::string> decode(const Json& j) {
    if (!j.is_string()) return std::unexpected(invalid_type(j, "a string"));
    return j.get<std::string>();
  }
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
  static std::size_t estimate(bool) { return 5; }
  static Decoded<bool> decode(const Json& j) {
    if (!j.is_boolean()) return std::unexpected(invalid_type(j, "a boolean"));
    return j.get<bool>();
  }
  static TypeDescription describe(TypeCatalog&) { return TypeDescription::prim(json::Primitive::Bool); }
};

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

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  static Json encode(I v) { return v; }
  static void write(std::string& out, I v) {
    if constexpr (std::is_signed_v<I>) {
      detail::append_integer(out, static_cast<std::int64_t>(v));
    } else {
      detail::append_unsigned(out, static_cast<std::uint64_t>(v));
    }
  }
  static std::size_t estimate(I) { return 14; }
  static Decoded<I> decode(const Json& j) {
    const auto expected = json::primitive_name(integer_primitive<I>());
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        return std::unexpected(invalid_value(j, expected));
      }
      return static_cast<I>(v);
    }
    if (j.is_number_integer()) {
      auto v = j.get<std::int64_t>();
      if constexpr (std::is_signed_v<I>) {
        if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
          return std::unexpected(invalid_value(j, expected));
        }
      } else {
        if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          return std::unexpected(invalid_value(j, expected));
        }
      }
      return static_cast<I>(v);
    }
    return std::unexpected(invalid_type(j, expected));
  }
  static TypeDescription describe(TypeCatalog&) { return TypeDescription::prim(integer_primitive<I>()); }
};

template <class F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static Json encode(F v) {  // non-finite values dump as null
    if constexpr (std::is_same_v<F, float>) {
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
    if (!j.is_number()) return std::unexpected(invalid_type(j, sizeof(F) == 4 ? "f32" : "f64"));
    const double d = j.get<double>();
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
  static Json encode(const Json& v) { return v; }
  static Decoded<Json> decode(const Json& j) { return j; }
  static Decoded<Json> decode(Json&& j) { return std::move(j); }
  static TypeDescription describe(TypeCatalog&) { return TypeDescription::unknown(); }
};

// ---------------------------------------------------------------------------------------------
// Containers

template <class T>
struct Codec<std::optional<T>> {
  static Json encode(const std::optional<T>& v) { return v ? Codec<T>::encode(*v) : Json(nullptr); }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v) {
      append(out, *v);
    } else {
      out += "null";
    }
  }
  static std::size_t estimate(const std::optional<T>& v) { return v ? json::estimate(*v) : 4; }
  static Decoded<std::optional<T>> decode(const Json& j) { return decode_from<const Json&>(j); }
  static Decoded<std::optional<T>> decode(Json&& j) { return decode_from<Json>(std::move(j)); }
  template <class J>
  static Decoded<std::optional<T>> decode_from(J&& j) {
    if (j.is_null()) return std::optional<T>{};
    auto v = Codec<T>::decode(std::forward<J>(j));
    if (!v) return std::unexpected(v.error());
    return std::optional<T>(std::move(*v));
  }
  static TypeDescription describe(TypeCatalog& c) { return TypeDescription::nullable(Codec<T>::describe(c)); }
};

template <class T>
struct Codec<std::vector<T>> {
  static Json encode(const std::vector<T>& v) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(Codec<T>::encode(e));
    return a;
  }
  static void write(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out += ',';
      append(out, v[i]);
    }
    out += ']';
  }
  static std::size_t estimate(const std::vector<T>& v) {
    std::size_t n = 2;
    for (const auto& e : v) n += json::estimate(e) + 1;
    return n;
  }
  static Decoded<std::vector<T>> decode(const Json& j) { return decode_from<const Json&>(j); }
  static Decoded<std::vector<T>> decode(Json&& j) { return decode_from<Json>(std::move(j)); }
  template <class J>
  static Decoded<std::vector<T>> decode_from(J&& j) {
    if (!j.is_array()) return std::unexpected(invalid_type(j, "a sequence"));
    std::vector<T> out;
    out.reserve(j.size());
    for (auto& e : j) {
      auto v = Codec<T>::decode(detail::member<J>(e));
      if (!v) return std::unexpected(v.error());
      out.push_back(std::move(*v));
    }
    return out;
  }
  static TypeDescription describe(TypeCatalog& c) { return TypeDescription::list(Codec<T>::describe(c)); }
};

template <class T>
struct Codec<WrittenList<T>> {
  static Json encode(const WrittenList<T>& v) {
    auto doc = parse(v.text);
    return doc ? std::move(*doc) : Json::array();
  }
  static void write(std::string& out, const WrittenList<T>& v) { out += v.text; }
  static std::size_t estimate(const WrittenList<T>& v) { return v.text.size(); }
  static Decoded<WrittenList<T>> decode(const Json& j) {
    auto list = Codec<std::vector<T>>::decode(j);
    if (!list) return std::unexpected(list.error());
    return WrittenList<T>{json::write(*list)};
  }
  static TypeDescription describe(TypeCatalog& c) { return Codec<std::vector<T>>::describe(c); }
};

template <class V>
struct Codec<std::map<std::string, V>> {
  static Json encode(const std::map<std::string, V>& m) {
    Json o = Json::object();
    for (const auto& [k, v] : m) o[k] = Codec<V>::encode(v);
    return o;
  }
  static void write(std::string& out, const std::map<std::string, V>& m) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out += ',';
      first = false;
      detail::append_string(out, k);
      out += ':';
      append(out, v);
    }
    out += '}';
  }
  static std::size_t estimate(const std::map<std::string, V>& m) {
    std::size_t n = 2;
    for (const auto& [k, v] : m) n += k.size() + 4 + json::estimate(v);
    return n;
  }
  static Decoded<std::map<std::string, V>> decode(const Json& j) { return decode_from<const Json&>(j); }
  static Decoded<std::map<std::string, V>> decode(Json&& j) { return decode_from<Json>(std::move(j)); }
  template <class J>
  static Decoded<std::map<std::string, V>> decode_from(J&& j) {
    if (!j.is_object()) return std::unexpected(invalid_type(j, "a map"));
    std::map<std::string, V> out;
    for (auto it = j.begin(); it != j.end(); ++it) {
      auto v = Codec<V>::decode(detail::member<J>(it.value()));
      if (!v) return std::unexpected(v.error());
      out.emplace(it.key(), std::move(*v));
    }
    return out;
  }
  static TypeDescription describe(TypeCatalog& c) {
    return TypeDescription::map(TypeDescription::prim(json::Primitive::String), Codec<V>::describe(c));
  }
};

template <class... T>
struct Codec<std::tuple<T...>> {
  static Json encode(const std::tuple<T...>& t) {
    Json a = Json::array();
    std::apply([&](const auto&... e) { (a.push_back(Codec<std::decay_t<decltype(e)>>::encode(e)), ...); }, t);
    return a;
  }
  static void write(std::string& out, const std::tuple<T...>& t) {
    out += '[';
    bool first = true;
    std::apply(
        [&](const auto&... e) {
          (
              [&] {
                if (!first) out += ',';
                first = false;
                append(out, e);
              }(),
              ...);
        },
        t);
    out += ']';
  }
  static std::size_t estimate(const std::tuple<T...>& t) {
    return std::apply([](const auto&... e) { return std::size_t{2} + (std::size_t{0} + ... + (json::estimate(e) + 1)); },
                      t);
  }
  static Decoded<std::tuple<T...>> decode(const Json& j) {
    const std::string expected = "a tuple of size " + std::to_string(sizeof...(T));
    if (!j.is_array()) return std::unexpected(invalid_type(j, expected));
    if (j.size() != sizeof...(T)) {
      return std::unexpected(DecodeError{"invalid length " + std::to_string(j.size()) + ", expected " + expected});
    }
    std::tuple<T...> out;
    std::optional<DecodeError> err;
    decode_each(j, out, err, std::index_sequence_for<T...>{});
    if (err) return std::unexpected(*err);
    return out;
  }
  static TypeDescription describe(TypeCatalog& c) { return TypeDescription::tuple({Codec<T>::describe(c)...}); }

 private:
  template <std::size_t... I>
  static void decode_each(const Json& j, std::tuple<T...>& out, std::optional<DecodeError>& err,
                          std::index_sequence<I...>) {
    (
        [&] {
          if (err) return;
          using E = std::tuple_element_t<I, std::tuple<T...>>;
          auto v = Codec<E>::decode(j[I]);
          if (!v) err = v.error();
          else std::get<I>(out) = std::move(*v);
        }(),
        ...);
  }
};

// ---------------------------------------------------------------------------------------------
// Records

template <class T>
struct Codec<T, std::enable_if_t<Record<T>>> {
  // Calls fn(name, value) for every field that is written: each of them, but an absent optional
  // one marked to be skipped.
  template <class F>
  static void each_written(const T& value, F&& fn) {
    constexpr auto spec = spec_of<T>();
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const auto& v = value.*(f.member);
                using M = std::decay_t<decltype(v)>;
                if constexpr (is_optional_v<M>) {
                  if (!v && f.skip_when_absent) return;
                }
                fn(f.name, v);
              }(),
              ...);
        },
        spec.fields);
  }

  static Json encode(const T& value) {
    Json o = Json::object();
    each_written(value, [&](std::string_view name, const auto& v) {
      o.emplace(std::string(name), Codec<std::decay_t<decltype(v)>>::encode(v));
    });
    return o;
  }

  static void write(std::string& out, const T& value) {
    out += '{';
    bool first = true;
    each_written(value, [&](std::string_view name, const auto& v) {
      if (!first) out += ',';
      first = false;
      detail::append_string(out, name);
      out += ':';
      append(out, v);
    });
    out += '}';
  }

  static std::size_t estimate(const T& value) {
    constexpr auto spec = spec_of<T>();
    return std::apply(
        [&](const auto&... f) {
          return std::size_t{2} + (std::size_t{0} + ... + (f.name.size() + 4 + json::estimate(value.*(f.member))));
        },
        spec.fields);
  }

  static Decoded<T> decode(const Json& j) { return decode_from<const Json&>(j); }
  static Decoded<T> decode(Json&& j) { return decode_from<Json>(std::move(j)); }

  template <class J>
  static Decoded<T> decode_from(J&& j) {
    constexpr auto spec = spec_of<T>();
    if (spec.sequence_form && j.is_array()) return decode_sequence(j);
    if (!j.is_object()) return std::unexpected(invalid_type(j, "struct " + std::string(spec.name)));
    T out{};
    constexpr std::size_t n = std::tuple_size_v<decltype(spec.fields)>;
    std::array<bool, n> seen{};
    // Members in document order, like a streaming reader: the first bad member refuses the record.
    for (auto it = j.begin(); it != j.end(); ++it) {
      std::optional<DecodeError> err;
      decode_member<J>(spec.fields, it.key(), it.value(), out, seen, err, std::make_index_sequence<n>{});
      if (err) return std::unexpected(*err);
    }
    std::optional<DecodeError> missing;
    check_missing(spec.fields, seen, out, missing, std::make_index_sequence<n>{});
    if (missing) return std::unexpected(*missing);
    return out;
  }

  static Decoded<T> decode_sequence(const Json& j) {
    constexpr auto spec = spec_of<T>();
    constexpr std::size_t n = std::tuple_size_v<decltype(spec.fields)>;
    if (j.size() > n) {
      return std::unexpected(DecodeError{"invalid length " + std::to_string(j.size()) +
                                         ", expected fewer elements in array"});
    }
    T out{};
    std::optional<DecodeError> err;
    decode_elements(spec.fields, j, out, err, std::make_index_sequence<n>{});
    if (err) return std::unexpected(*err);
    return out;
  }

  static TypeDescription describe(TypeCatalog& catalog) {
    constexpr auto spec = spec_of<T>();
    const std::string name(spec.name);
    if (catalog.reserve(name, type_identity<T>())) {
      json::NamedType named;
      named.name = name;
      named.doc = std::string(spec.doc);
      named.location = std::string(spec.location);
      named.inner.kind = json::TypeKind::Record;
      named.inner.name = name;
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  using M = std::decay_t<decltype(std::declval<T>().*(f.member))>;
                  json::FieldDescription fd;
                  fd.name = std::string(f.name);
                  fd.type.push_back(Codec<M>::describe(catalog));
                  fd.doc = std::string(f.doc);
                  fd.optional = f.is_optional_key;
                  named.inner.fields.push_back(std::move(fd));
                }(),
                ...);
          },
          spec.fields);
      catalog.store(std::move(named));
    }
    return TypeDescription::reference(name);
  }

 private:
  template <class J, class Fields, std::size_t N, std::size_t... I, class V>
  static void decode_member(const Fields& fields, const std::string& key, V& value, T& out,
                            std::array<bool, N>& seen, std::optional<DecodeError>& err, std::index_sequence<I...>) {
    (
        [&] {
          const auto& f = std::get<I>(fields);
          if (err || seen[I] || key != f.name) return;
          seen[I] = true;
          using M = std::decay_t<decltype(out.*(f.member))>;
          auto v = Codec<M>::decode(detail::member<J>(value));
          if (!v) err = v.error();
          else out.*(f.member) = std::move(*v);
        }(),
        ...);
  }

  template <class Fields, std::size_t N, std::size_t... I>
  static void check_missing(const Fields& fields, const std::array<bool, N>& seen, T& out,
                            std::optional<DecodeError>& err, std::index_sequence<I...>) {
    (
        [&] {
          const auto& f = std::get<I>(fields);
          using M = std::decay_t<decltype(std::declval<T>().*(f.member))>;
          if (err || seen[I]) return;
          if (f.absent_fill != nullptr) {
            f.absent_fill(out);
            return;
          }
          if (f.is_defaulted || is_optional_v<M>) return;
          err = missing_field(f.name);
        }(),
        ...);
  }

  template <class Fields, std::size_t... I>
  static void decode_elements(const Fields& fields, const Json& j, T& out, std::optional<DecodeError>& err,
                              std::index_sequence<I...>) {
    [[maybe_unused]] constexpr auto spec = spec_of<T>();
    (
        [&] {
          const auto& f = std::get<I>(fields);
          if (err) return;
          if (I >= j.size()) {
            if (f.absent_fill != nullptr) f.absent_fill(out);
            else if (!f.may_be_absent())
              err = DecodeError{"invalid length " + std::to_string(j.size()) + ", expected struct " +
                                std::string(spec.name) + " with " + std::to_string(sizeof...(I)) + " elements"};
            return;
          }
          using M = std::decay_t<decltype(out.*(f.member))>;
          auto v = Codec<M>::decode(j[I]);
          if (!v) err = v.error();
          else out.*(f.member) = std::move(*v);
        }(),
        ...);
  }
};

// ---------------------------------------------------------------------------------------------
// External enumerations: the variant's name as a string.

std::string expected_one_of(const std::vector<std::string_view>& names);

template <class E>
struct Codec<E, std::enable_if_t<ExternalEnum<E>>> {
  static std::string_view name_of(E value) {
    constexpr auto spec = spec_of<E>();
    for (const auto& v : spec.variants)
      if (v.value == value) return v.name;
    return spec.variants.front().name;
  }
  static std::optional<E> parse_name(std::string_view name) {
    constexpr auto spec = spec_of<E>();
    for (const auto& v : spec.variants)
      if (v.name == name) return v.value;
    return std::nullopt;
  }
  static Json encode(E value) { return std::string(name_of(value)); }
  static void write(std::string& out, E value) { detail::append_string(out, name_of(value)); }
  static std::size_t estimate(E value) { return name_of(value).size() + 2; }
  static Decoded<E> decode(const Json& j) {
    constexpr auto spec = spec_of<E>();
    if (spec.map_form && j.is_object() && j.size() == 1) {
      auto v = decode(Json(j.begin().key()));
      if (!v) return v;
      if (!j.begin().value().is_null()) return std::unexpected(invalid_type(j.begin().value(), "unit variant"));
      return v;
    }
    if (!j.is_string()) return std::unexpected(invalid_type(j, "enum " + std::string(spec.name)));
    const auto& s = j.get_ref<const std::string&>();
    if (auto v = parse_name(s)) return *v;
    std::vector<std::string_view> names;
    for (const auto& v : spec.variants) names.push_back(v.name);
    return std::unexpected(DecodeError{"unknown variant `" + s + "`, " + expected_one_of(names)});
  }
  static TypeDescription describe(TypeCatalog& catalog) {
    constexpr auto spec = spec_of<E>();
    const std::string name(spec.name);
    if (catalog.reserve(name, type_identity<E>())) {
      json::NamedType named;
      named.name = name;
      named.doc = std::string(spec.doc);
      named.inner.kind = json::TypeKind::Enumeration;
      named.inner.name = name;
      named.inner.representation.kind = json::Representation::External;
      for (const auto& v : spec.variants) {
        json::VariantDescription vd;
        vd.name = std::string(v.name);
        vd.doc = std::string(v.doc);
        named.inner.variants.push_back(std::move(vd));
      }
      catalog.store(std::move(named));
    }
    return TypeDescription::reference(name);
  }
};

}  // namespace tess::json
