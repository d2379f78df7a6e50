/*
 * Reads an AppError back from its tagged JSON object and describes that shape to the type catalog.
 * Both directions walk kAllErrorKinds and ask kind_carries_text, so the accepted variants and the
 * described ones stay in step. Decoding stops at the first problem and returns it as the error.
 */
#include "error/app_error_codec.hpp"

namespace tess::json {

Decoded<AppError> Codec<AppError>::decode(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "adjacently tagged enum AppError"));
  auto kind_it = j.find("kind");
  if (kind_it == j.end()) return std::unexpected(missing_field("kind"));
  auto kind_name_v = Codec<std::string>::decode(*kind_it);
  if (!kind_name_v) return std::unexpected(kind_name_v.error());
  std::optional<ErrorKind> kind;
  std::vector<std::string_view> names;
  // Runs on after a match, because the full list of names is needed for the unknown-variant
  // message. A kind left out of kAllErrorKinds would be refused here.
  for (ErrorKind k : kAllErrorKinds) {
    names.push_back(kind_name(k));
    if (kind_name(k) == *kind_name_v) kind = k;
  }
  if (!kind) return std::unexpected(DecodeError{"unknown variant `" + *kind_name_v + "`, " + expected_one_of(names)});
  // Returns before looking for "message", so one sent along with NotFound is ignored.
  if (!kind_carries_text(*kind)) return AppError(*kind);
  auto msg_it = j.find("message");
  if (msg_it == j.end()) return std::unexpected(missing_field("message"));
  auto text = Codec<std::string>::decode(*msg_it);
  if (!text) return std::unexpected(text.error());
  return AppError(*kind, *text);
}

TypeDescription Codec<AppError>::describe(TypeCatalog& catalog) {
  // The description is built only when the reservation succeeds; every call returns the reference
  // by name.
  if (catalog.reserve("AppError", "tess::AppError")) {
    json::NamedType named;
    named.name = "AppError";
    named.location = "error";
    named.inner.kind = json::TypeKind::Enumeration;
    named.inner.name = "AppError";
    named.inner.representation = {json::Representation::Adjacent, "kind", "message"};
    for (ErrorKind k : kAllErrorKinds) {
      json::VariantDescription v;
      v.name = std::string(kind_name(k));
      if (kind_carries_text(k)) {
        v.shape = json::VariantShape::Unnamed;
        json::UnnamedField f;
        f.type.push_back(TypeDescription::prim(json::Primitive::String));
        v.unnamed.push_back(std::move(f));
      }
      named.inner.variants.push_back(std::move(v));
    }
    catalog.store(std::move(named));
  }
  return TypeDescription::reference("AppError");
}

}  // namespace tess::json
