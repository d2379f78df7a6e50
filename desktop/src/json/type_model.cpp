/*
 * Builds the descriptions of wire types and keeps the named ones in a catalog, one slot per name.
 * A walk over a type first claims the name with reserve(), then hands the finished description to
 * store(), which fills that slot. The index, the entries and the identities share slot numbers, so
 * all three must grow together.
 */
#include "json/type_model.hpp"

#include <algorithm>
#include <cctype>

namespace tess::json {

std::string_view primitive_name(Primitive p) {
  switch (p) {
    case Primitive::String: return "string";
    case Primitive::Bool: return "bool";
    case Primitive::Char: return "char";
    case Primitive::I8: return "i8";
    case Primitive::I16: return "i16";
    case Primitive::I32: return "i32";
    case Primitive::I64: return "i64";
    case Primitive::I128: return "i128";
    case Primitive::U8: return "u8";
    case Primitive::U16: return "u16";
    case Primitive::U32: return "u32";
    case Primitive::U64: return "u64";
    case Primitive::U128: return "u128";
    case Primitive::Usize: return "usize";
    case Primitive::Isize: return "isize";
    case Primitive::F32: return "f32";
    case Primitive::F64: return "f64";
  }
  return "string";
}

TypeDescription TypeDescription::prim(Primitive p) {
  TypeDescription t;
  t.kind = TypeKind::Primitive;
  t.primitive = p;
  return t;
}

TypeDescription TypeDescription::nullable(TypeDescription inner) {
  TypeDescription t;
  t.kind = TypeKind::Nullable;
  t.inner.push_back(std::move(inner));
  return t;
}

TypeDescription TypeDescription::list(TypeDescription element) {
  TypeDescription t;
  t.kind = TypeKind::List;
  t.inner.push_back(std::move(element));
  return t;
}

TypeDescription TypeDescription::map(TypeDescription key, TypeDescription value) {
  TypeDescription t;
  t.kind = TypeKind::Map;
  t.inner.push_back(std::move(key));
  t.inner.push_back(std::move(value));
  return t;
}

TypeDescription TypeDescription::tuple(std::vector<TypeDescription> elements) {
  TypeDescription t;
  t.kind = TypeKind::Tuple;
  t.inner = std::move(elements);
  return t;
}

TypeDescription TypeDescription::reference(std::string name, std::vector<TypeDescription> args) {
  TypeDescription t;
  t.kind = TypeKind::Reference;
  t.name = std::move(name);
  t.inner = std::move(args);
  return t;
}

TypeDescription TypeDescription::type_parameter(std::string name) {
  TypeDescription t;
  t.kind = TypeKind::TypeParameter;
  t.name = std::move(name);
  return t;
}

TypeDescription TypeDescription::any() {
  TypeDescription t;
  t.kind = TypeKind::Any;
  return t;
}

TypeDescription TypeDescription::unknown() {
  TypeDescription t;
  t.kind = TypeKind::Unknown;
  return t;
}

// The primitive counts only when both kinds are Primitive; for other kinds that member has no
// meaning. Nested types compare recursively through inner, fields and variants, and the doc texts
// of fields and variants take part too.
bool operator==(const TypeDescription& a, const TypeDescription& b) {
  return a.kind == b.kind && (a.kind != TypeKind::Primitive || a.primitive == b.primitive) && a.inner == b.inner &&
         a.name == b.name && a.fields == b.fields && a.variants == b.variants &&
         a.representation == b.representation;
}

bool TypeCatalog::contains(std::string_view name) const { return index_.find(name) != index_.end(); }

bool TypeCatalog::reserve(std::string_view name, std::string_view identity) {
  if (auto it = index_.find(name); it != index_.end()) {
    const std::string& holder = identities_[it->second];
    if (holder != identity) {
      NameClash clash{std::string(name), holder, std::string(identity)};
      // The same two types can ask for the name many times during a walk; the search keeps one
      // entry for each distinct clash.
      if (std::find(clashes_.begin(), clashes_.end(), clash) == clashes_.end()) clashes_.push_back(std::move(clash));
    }
    return false;
  }
  // The slot is read before types_ grows, so it is the index the placeholder is about to get: 3
  // when three entries are present.
  index_.emplace(std::string(name), types_.size());
  NamedType placeholder;
  placeholder.name = std::string(name);
  types_.push_back(std::move(placeholder));
  identities_.emplace_back(identity);
  return true;
}

// Replaces the whole placeholder but leaves its identity alone, so type.name must be the name
// given to reserve(). Without a reservation the type is appended with its name as identity.
void TypeCatalog::store(NamedType type) {
  auto it = index_.find(type.name);
  if (it == index_.end()) {
    index_.emplace(type.name, types_.size());
    identities_.push_back(type.name);
    types_.push_back(std::move(type));
  } else {
    types_[it->second] = std::move(type);
  }
}

// A name reserved but not yet stored yields the placeholder, which holds nothing but its name. The
// pointer aims into types_, so a later reserve() or store() that adds an entry may invalidate it.
const NamedType* TypeCatalog::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &types_[it->second];
}

std::string camel_case(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool upper_next = false;
  bool first_word = true;
  for (char c : snake) {
    if (c == '_') {
      // Leading underscores do not end the first word, so "_id" gives "id", while "a__b" gives
      // "aB".
      if (!out.empty()) first_word = false;
      upper_next = !first_word;
      continue;
    }
    if (upper_next) {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      upper_next = false;
    } else {
      out += first_word ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    }
  }
  return out;
}

}  // namespace tess::json
