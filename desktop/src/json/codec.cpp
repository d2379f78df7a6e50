#include "json/codec.hpp"

namespace tess::json {

std::string expected_one_of(const std::vector<std::string_view>& names) {
  auto tick = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return "expected " + tick(names[0]);
  if (names.size() == 2) return "expected " + tick(names[0]) + " or " + tick(names[1]);
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

TypeDescription Codec<Json>::describe(TypeCatalog& catalog) {
  // Free-form JSON: described as a named type the bindings render as their JSON value type.
  if (catalog.reserve("JsonValue")) {
    contract::NamedType named;
    named.name = "JsonValue";
    named.doc = "Any JSON value.";
    named.inner.kind = contract::TypeKind::Enumeration;
    named.inner.name = "JsonValue";
    named.inner.representation.kind = contract::Representation::External;
    catalog.store(std::move(named));
  }
  return TypeDescription::reference("JsonValue");
}

}  // namespace tess::json
