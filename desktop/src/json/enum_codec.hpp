/*
 * Maps enumerators to their declared names and back by walking the variants of the type's spec.
 * Encoding, writing and estimating share name_of, while decoding uses parse_name and lists every
 * accepted name when it finds no match. The lists are searched in order, so the first match wins
 * if a name or value is repeated.
 */
#pragma once
// The codec of every external enumeration (json/record_spec.hpp): the variant's name as a string.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec_base.hpp"
#include "json/record_spec.hpp"

namespace tess::json {

std::string expected_one_of(const std::vector<std::string_view>& names);

template <class E>
struct Codec<E, std::enable_if_t<ExternalEnum<E>>> {
  static std::string_view name_of(E value) {
    constexpr auto spec = spec_of<E>();
    for (const auto& v : spec.variants)
      if (v.value == value) return v.name;
    // A value that no variant declares gets the first variant's name, so the spec needs at least
    // one variant.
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
    // With map_form, {"Name": null} is read like "Name". An object with no members or several
    // falls through to the type error below.
    if (spec.map_form && j.is_object() && j.size() == 1) {
      // The key is decoded again as a plain string, so this recursion goes one level deep. An
      // unknown name is reported before a value that isn't null.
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
    // The description is built only when the catalog grants the name; the caller gets a reference
    // by name either way.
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
