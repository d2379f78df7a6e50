/*
 * Walks one named type's description depth first and returns the first contract breach as an
 * ExportError, with a path that grows on the way down. named() vets the name and hands the body to
 * walk(), which calls itself for nested types. A reference is looked up but its target's body is
 * not entered, so recursive types terminate and each catalog type needs its own named() call.
 */
#include "contract/typescript_checks.hpp"

#include <algorithm>
#include <utility>

#include "contract/typescript_names.hpp"

namespace tess::contract::detail {

std::expected<void, ExportError> Checker::named(const json::NamedType& t) const {
  // Both tests are needed: `type` is made of plain letters and would pass valid_type_name().
  if (is_reserved_name(t.name)) {
    return fail(ExportError::Kind::ReservedTypeName, t.name, t.name);
  }
  if (!valid_type_name(t.name)) return fail(ExportError::Kind::InvalidTypeName, t.name, t.name);
  return walk(t.inner, t.name);
}

std::expected<void, ExportError> Checker::walk(const json::TypeDescription& t, const std::string& path) const {
  switch (t.kind) {
    case json::TypeKind::Map:
      // inner[0] is the key. A key that refers to an unknown name is reported here as
      // InvalidMapKey, before the walk below could call it an UnresolvedReference.
      if (!valid_map_key(t.inner[0])) {
        return fail(ExportError::Kind::InvalidMapKey, path, type_expression(t.inner[0], catalog_));
      }
      [[fallthrough]];
    case json::TypeKind::Nullable:
    case json::TypeKind::List:
    case json::TypeKind::Tuple:
      for (const auto& e : t.inner)
        if (auto r = walk(e, path); !r) return r;
      return {};
    case json::TypeKind::Reference:
      if (catalog_.find(t.name) == nullptr) return fail(ExportError::Kind::UnresolvedReference, path, t.name);
      for (const auto& e : t.inner)
        if (auto r = walk(e, path); !r) return r;
      return {};
    case json::TypeKind::Record:
      for (const auto& f : t.fields)
        if (auto r = walk(f.ty(), path + "." + f.name); !r) return r;
      return {};
    case json::TypeKind::Enumeration:
      for (const auto& v : t.variants) {
        const std::string vpath = path + "::" + v.name;
        // The tag is written into the payload's own object, so a variant with two unnamed fields,
        // or one holding a list, fails at a path such as "Baz::Variant".
        if (t.representation.kind == json::Representation::Internal && v.shape == json::VariantShape::Unnamed &&
            (v.unnamed.size() != 1 || !can_carry_tag(v.unnamed.front().type.front()))) {
          return fail(ExportError::Kind::InvalidInternallyTaggedEnum, vpath, v.name);
        }
        for (const auto& f : v.unnamed)
          if (auto r = walk(f.type.front(), vpath); !r) return r;
        for (const auto& f : v.named)
          if (auto r = walk(f.ty(), vpath + "." + f.name); !r) return r;
      }
      return {};
    default:
      return {};
  }
}

std::unexpected<ExportError> Checker::fail(ExportError::Kind kind, std::string path, std::string name) {
  return std::unexpected(ExportError{kind, std::move(path), std::move(name), {}});
}

// Follows one reference, not a chain; null means the catalog lacks the name.
const json::TypeDescription* Checker::resolve(const json::TypeDescription& t) const {
  if (t.kind != json::TypeKind::Reference) return &t;
  const json::NamedType* n = catalog_.find(t.name);
  return n == nullptr ? nullptr : &n->inner;
}

bool Checker::valid_map_key(const json::TypeDescription& t) const {
  const json::TypeDescription* d = resolve(t);
  if (d == nullptr) return false;
  switch (d->kind) {
    case json::TypeKind::Any:
      return true;
    case json::TypeKind::Primitive:
      return d->primitive != json::Primitive::Bool;
    case json::TypeKind::Enumeration:
      // One variant with data spoils the whole enumeration as a key, since just a unit variant is
      // written as a plain text.
      return std::all_of(d->variants.begin(), d->variants.end(),
                         [](const json::VariantDescription& v) { return v.shape == json::VariantShape::Unit; });
    default:
      return false;
  }
}

bool Checker::can_carry_tag(const json::TypeDescription& t) const {
  if (t.is_unit()) return true;
  const json::TypeDescription* d = resolve(t);
  if (d == nullptr) return false;
  return d->kind == json::TypeKind::Record || d->kind == json::TypeKind::Map || d->kind == json::TypeKind::Enumeration;
}

}  // namespace tess::contract::detail
