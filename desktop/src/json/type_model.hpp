#pragma once
// The type-description model of the command contract: what every argument and result of a
// command looks like on the wire. Built from the record and enumeration declarations (see
// json/codec.hpp) and rendered into TypeScript by the bindings exporter.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess::json {

enum class Primitive {
  String, Bool, Char,
  I8, I16, I32, I64, I128,
  U8, U16, U32, U64, U128,
  Usize, Isize,
  F32, F64,
};

std::string_view primitive_name(Primitive p);

struct TypeDescription;
struct FieldDescription;

struct UnnamedField {
  std::vector<TypeDescription> type;  // exactly one element (a vector only for recursion)
  bool optional = false;
  std::string doc;
};

enum class VariantShape { Unit, Unnamed, Named };

struct VariantDescription {
  std::string name;  // as written on the wire
  std::string doc;
  VariantShape shape = VariantShape::Unit;
  std::vector<UnnamedField> unnamed;
  std::vector<FieldDescription> named;
};

enum class Representation { External, Internal, Adjacent };

struct EnumRepresentation {
  Representation kind = Representation::External;
  std::string tag;      // Internal and Adjacent
  std::string content;  // Adjacent
};

// Unknown is a free-form JSON value (any JSON the peer sends); Any is kept for the renderer's sake
// and no declaration of ours produces it.
enum class TypeKind { Primitive, Nullable, List, Map, Tuple, Record, Enumeration, Reference, TypeParameter, Any, Unknown };

struct TypeDescription {
  TypeKind kind = TypeKind::Tuple;  // the empty tuple is the unit value
  Primitive primitive = Primitive::String;
  // Nullable and List: one element; Map: key and value; Tuple: the elements;
  // Reference: the type arguments of a generic named type.
  std::vector<TypeDescription> inner;
  std::string name;  // Record, Enumeration, Reference, TypeParameter
  std::vector<FieldDescription> fields;        // Record
  std::vector<VariantDescription> variants;    // Enumeration
  EnumRepresentation representation;           // Enumeration

  static TypeDescription prim(Primitive p);
  static TypeDescription nullable(TypeDescription inner);
  static TypeDescription list(TypeDescription element);
  static TypeDescription map(TypeDescription key, TypeDescription value);
  static TypeDescription tuple(std::vector<TypeDescription> elements);
  static TypeDescription unit() { return tuple({}); }
  static TypeDescription reference(std::string name, std::vector<TypeDescription> args = {});
  static TypeDescription type_parameter(std::string name);
  static TypeDescription any();
  static TypeDescription unknown();

  bool is_unit() const { return kind == TypeKind::Tuple && inner.empty(); }
  friend bool operator==(const TypeDescription&, const TypeDescription&);
};

struct FieldDescription {
  std::string name;
  std::vector<TypeDescription> type;  // exactly one element
  std::string doc;
  bool optional = false;  // the key may be absent from the object
  const TypeDescription& ty() const { return type.front(); }
  friend bool operator==(const FieldDescription&, const FieldDescription&) = default;
};

inline bool operator==(const UnnamedField& a, const UnnamedField& b) {
  return a.type == b.type && a.optional == b.optional && a.doc == b.doc;
}
inline bool operator==(const VariantDescription& a, const VariantDescription& b) {
  return a.name == b.name && a.doc == b.doc && a.shape == b.shape && a.unnamed == b.unnamed && a.named == b.named;
}
inline bool operator==(const EnumRepresentation& a, const EnumRepresentation& b) {
  return a.kind == b.kind && a.tag == b.tag && a.content == b.content;
}

struct NamedType {
  std::string name;
  std::string doc;
  std::vector<std::string> generics;
  std::string location;  // module of the declaration; not part of any wire format
  TypeDescription inner;  // a Record or an Enumeration
  friend bool operator==(const NamedType&, const NamedType&) = default;
};

// Two different declared types that asked for the same name. The catalog keeps the first; the
// bindings exporter refuses to render a catalog with a clash.
struct NameClash {
  std::string name;
  std::string first;   // identity of the type that holds the name
  std::string second;  // identity of the type that asked for it later
  friend bool operator==(const NameClash&, const NameClash&) = default;
};

// Every named type reached from the commands, in the order first registered. A type's identity
// is a text naming its declaration (the C++ type, or the template of a generic type); names are
// meant to be unique, and a second identity under a taken name is recorded as a clash.
class TypeCatalog {
 public:
  bool contains(std::string_view name) const;
  // Reserves the entry before the type's fields are walked, so a type that refers back to
  // itself ends the walk. Returns false when the name is already present or reserved (by this
  // type, or by another one: then the clash is recorded and the caller only refers to the name).
  bool reserve(std::string_view name, std::string_view identity);
  // For declarations without an identity of their own: the name is the identity.
  bool reserve(std::string_view name) { return reserve(name, name); }
  void store(NamedType type);
  const NamedType* find(std::string_view name) const;
  const std::vector<NamedType>& types() const { return types_; }
  const std::vector<NameClash>& clashes() const { return clashes_; }

 private:
  std::vector<NamedType> types_;
  std::vector<std::string> identities_;  // parallel to types_
  std::map<std::string, std::size_t, std::less<>> index_;  // name -> slot in types_
  std::vector<NameClash> clashes_;
};

struct ArgumentDescription {
  std::string name;  // snake_case; the wire key is its camelCase form
  TypeDescription type;
};

struct CommandEntry {
  std::string name;
  std::string doc;
  std::vector<ArgumentDescription> arguments;
  TypeDescription ok;     // the unit tuple for commands without a value
  TypeDescription error;  // always a reference to AppError
  bool asynchronous = false;
};

// "session_id" -> "sessionId"; also the binding name of a command ("db_get_fsrs_params" -> "dbGetFsrsParams").
std::string camel_case(std::string_view snake);

}  // namespace tess::json
