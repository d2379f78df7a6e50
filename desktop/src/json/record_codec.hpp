/*
 * Turns any struct with a record_spec into JSON and back by folding over the spec's tuple of
 * fields at compile time. Encoding and writing share one walk over the fields, which keeps their
 * choice and order of members the same. Decoding from an object follows the document's members,
 * marks the fields seen and then settles those that are missing; decoding from an array matches
 * fields by position. Both start from a value-initialised struct, whose initial values stand for
 * defaulted fields left out.
 */
#pragma once
// The codec of every declared record (json/record_spec.hpp): strict decoding from an object (or
// from an array of its fields where the record accepts one), the ordered writing and the type
// description.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "json/codec_base.hpp"
#include "json/record_spec.hpp"

namespace tess::json {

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
                  // Returns from the lambda of this field alone; the fold goes on with the next
                  // one. An absent optional without the mark is written as null.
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
      // The comma depends on what has been written, not on the field's index, because leading
      // fields may be skipped.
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
          // Each field adds its name, its value and 4 for two quotes, colon and comma: "id" with a
          // value of 5 adds 11. Skipped fields are counted too, which only makes the reservation
          // larger.
          return std::size_t{2} + (std::size_t{0} + ... + (f.name.size() + 4 + json::estimate(value.*(f.member))));
        },
        spec.fields);
  }

  static Decoded<T> decode(const Json& j) { return decode_from<const Json&>(j); }
  static Decoded<T> decode(Json&& j) { return decode_from<Json>(std::move(j)); }

  template <class J>
  static Decoded<T> decode_from(J&& j) {
    constexpr auto spec = spec_of<T>();
    // The array form is tried before the object check. It reads the document as const, so its
    // values are copied even from an rvalue.
    if (spec.sequence_form && j.is_array()) return decode_sequence(j);
    if (!j.is_object()) return std::unexpected(invalid_type(j, "struct " + std::string(spec.name)));
    T out{};
    constexpr std::size_t n = std::tuple_size_v<decltype(spec.fields)>;
    std::array<bool, n> seen{};
    // Members in document order, like a streaming reader: the first bad member refuses the record.
    for (auto it = j.begin(); it != j.end(); ++it) {
      std::optional<DecodeError> err;
      // A key that matches no field changes nothing and raises no error.
      decode_member<J>(spec.fields, it.key(), it.value(), out, seen, err, std::make_index_sequence<n>{});
      if (err) return std::unexpected(*err);
    }
    std::optional<DecodeError> missing;
    // Runs after all members are read, so a bad member is reported ahead of a missing one.
    check_missing(spec.fields, seen, out, missing, std::make_index_sequence<n>{});
    if (missing) return std::unexpected(*missing);
    return out;
  }

  static Decoded<T> decode_sequence(const Json& j) {
    constexpr auto spec = spec_of<T>();
    constexpr std::size_t n = std::tuple_size_v<decltype(spec.fields)>;
    // Only an array that is too long is refused here; a short one may still be valid and is judged
    // field by field in decode_elements.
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
    // The name is reserved before the fields are described and stored after them, so a field type
    // that leads back to this record meets a name already reserved.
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
          // Tried for every field in turn; a set error, a field already filled or another name
          // makes the step do nothing.
          if (err || seen[I] || key != f.name) return;
          // Marked before decoding, so a null for a required field counts as present and is left
          // to the field's codec to accept or refuse.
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
          // A fill function comes first, even for optional or defaulted fields, and may work out
          // its value from the members already decoded into out.
          if (f.absent_fill != nullptr) {
            f.absent_fill(out);
            return;
          }
          // Leaves the field as the struct's own initialisation made it, which for an optional
          // isn't necessarily empty.
          if (f.is_defaulted || is_optional_v<M>) return;
          // Later fields are skipped once this is set, so the first missing field in declaration
          // order is the one named.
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
          // Past the end of a short array: with three fields and two elements, the field at index
          // 2 is filled, left at its initial value, or refused with "invalid length 2". Fields can
          // therefore be left out only from the end.
          if (I >= j.size()) {
            if (f.absent_fill != nullptr) f.absent_fill(out);
            else if (!f.may_be_absent())
              err = DecodeError{"invalid length " + std::to_string(j.size()) + ", expected struct " +
                                std::string(spec.name) + " with " + std::to_string(sizeof...(I)) + " elements"};
            return;
          }
          using M = std::decay_t<decltype(out.*(f.member))>;
          // Position alone decides the field here, so reordering a record's fields changes how its
          // array form is read.
          auto v = Codec<M>::decode(j[I]);
          if (!v) err = v.error();
          else out.*(f.member) = std::move(*v);
        }(),
        ...);
  }
};

}  // namespace tess::json
