#pragma once
// The declarations of records and external enumerations: a record is a plain struct plus one
// `record_spec` found by argument-dependent lookup (see json/codec.hpp), an enumeration one
// `enum_spec`. The codecs read these declarations; nothing here encodes or decodes.

#include <array>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>

namespace tess::json {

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

}  // namespace tess::json
