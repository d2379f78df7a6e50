// Walks every command of the contract's table, whatever its area: its declaration is consistent
// with the registry, a minimal payload built from its argument types gets past decoding, and
// every missing or mistyped argument is refused with the dispatcher's text before the body.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "contract/command.hpp"
#include "contract/dispatch.hpp"
#include "contract/sample_registry.hpp"

namespace tess::contract {
namespace {

using json::Json;
using Bindings = std::map<std::string, json::TypeDescription>;  // generic parameter -> argument

// Derives test values from type descriptions: minimal() gives one that should decode, wrong() one
// that should not. References are followed through the catalog, and a name it lacks ends the walk
// with null or no value.
class Shapes {
 public:
  explicit Shapes(const json::TypeCatalog& catalog) : catalog_(catalog) {}

  // The smallest JSON value of the type: required keys only, the first variant of enumerations.
  Json minimal(const json::TypeDescription& t, const Bindings& b = {}, int depth = 0) const {
    // Nested calls pass depth + 1, so a record that requires itself ends in null past depth 32
    // instead of overflowing the stack.
    if (depth > 32) return nullptr;  // a type that refers back to itself
    switch (t.kind) {
      case json::TypeKind::Primitive:
        switch (t.primitive) {
          case json::Primitive::String:
          case json::Primitive::Char:
            return "x";
          case json::Primitive::Bool:
            return false;
          case json::Primitive::F32:
          case json::Primitive::F64:
            return 0.5;
          default:
            return 0;
        }
      case json::TypeKind::Nullable:
      case json::TypeKind::Any:
      case json::TypeKind::Unknown:
        return nullptr;
      case json::TypeKind::List:
        return Json::array();
      case json::TypeKind::Map:
        return Json::object();
      case json::TypeKind::Tuple: {
        // A tuple without elements is the unit type, whose JSON form is null rather than [].
        if (t.inner.empty()) return nullptr;
        Json a = Json::array();
        for (const auto& e : t.inner) a.push_back(minimal(e, b, depth + 1));
        return a;
      }
      case json::TypeKind::TypeParameter: {
        // With T bound to a string type, a field of type T becomes "x"; a parameter with no
        // binding becomes null.
        auto it = b.find(t.name);
        return it == b.end() ? Json(nullptr) : minimal(it->second, {}, depth + 1);
      }
      case json::TypeKind::Reference: {
        const json::NamedType* n = catalog_.find(t.name);
        if (n == nullptr) return nullptr;
        Bindings inner;
        // Pairs parameter names with arguments by position and stops at the shorter list. A type
        // with generics [T] referred to with one integer argument gets T bound to that integer
        // type while its own body is built.
        for (std::size_t i = 0; i < n->generics.size() && i < t.inner.size(); ++i) inner[n->generics[i]] = t.inner[i];
        return minimal(n->inner, inner, depth + 1);
      }
      case json::TypeKind::Record: {
        Json o = Json::object();
        for (const auto& f : t.fields)
          if (!f.optional) o[f.name] = minimal(f.ty(), b, depth + 1);
        return o;
      }
      case json::TypeKind::Enumeration: {
        // Needs at least one variant in the list.
        const auto& v = t.variants.front();
        const auto& rep = t.representation;
        Json content = nullptr;
        // A variant with one unnamed value carries that value itself, not an array of one; for a
        // unit variant content stays null.
        if (v.shape == json::VariantShape::Unnamed && v.unnamed.size() == 1)
          content = minimal(v.unnamed[0].type[0], b, depth + 1);
        if (v.shape == json::VariantShape::Named) {
          content = Json::object();
          for (const auto& f : v.named)
            if (!f.optional) content[f.name] = minimal(f.ty(), b, depth + 1);
        }
        // For a first variant A holding 0, the external form is {"A":0}; a unit A is the bare
        // string "A".
        if (rep.kind == json::Representation::External) {
          if (v.shape == json::VariantShape::Unit) return v.name;
          return Json{{v.name, content}};
        }
        Json o = Json::object();
        // With tag t and content c, the adjacent form is {"t":"A","c":0}. The internal form puts
        // the variant's own fields beside the tag, as in {"t":"A","x":0}, so only object content
        // can be merged.
        o[rep.tag] = v.name;
        if (rep.kind == json::Representation::Adjacent && v.shape != json::VariantShape::Unit) o[rep.content] = content;
        if (rep.kind == json::Representation::Internal && content.is_object()) o.update(content);
        return o;
      }
    }
    return nullptr;
  }

  // A value of the wrong JSON type, or none when every value fits.
  std::optional<Json> wrong(const json::TypeDescription& t) const {
    switch (t.kind) {
      case json::TypeKind::Primitive:
        // Text gets a number; numbers and booleans get text. The digits in quotes check that "12"
        // is refused rather than parsed as a number.
        if (t.primitive == json::Primitive::String || t.primitive == json::Primitive::Char) return Json(12);
        return Json("12");
      case json::TypeKind::Nullable:
        // Null fits a nullable type, so the misfit has to come from the type inside it.
        return wrong(t.inner.front());
      case json::TypeKind::Any:
      case json::TypeKind::Unknown:
      case json::TypeKind::TypeParameter:
        // No value is known to be wrong for these, so the caller skips its mistyped case.
        return std::nullopt;
      case json::TypeKind::Tuple:
        // The unit type is written as null, so a boolean is the misfit.
        if (t.inner.empty()) return Json(false);
        return Json("x");
      case json::TypeKind::Reference: {
        const json::NamedType* n = catalog_.find(t.name);
        if (n == nullptr) return std::nullopt;
        // Strings are variant names to an external enumeration: "x" would be refused as an unknown
        // variant, not as a wrong type, so a number is used.
        if (n->inner.kind == json::TypeKind::Enumeration && n->inner.representation.kind == json::Representation::External) {
          return Json(7);
        }
        return Json("x");
      }
      default:
        return Json("x");
    }
  }

  // A string that names no variant, for arguments of external enumerations.
  bool is_external_enum(const json::TypeDescription& t) const {
    const json::TypeDescription* d = &t;
    // Looks through one nullable layer, because an optional enumeration must refuse unknown names
    // in the same way.
    if (d->kind == json::TypeKind::Nullable) d = &d->inner.front();
    if (d->kind != json::TypeKind::Reference) return false;
    const json::NamedType* n = catalog_.find(d->name);
    return n && n->inner.kind == json::TypeKind::Enumeration && n->inner.representation.kind == json::Representation::External;
  }

  // Gives the record behind a direct reference, else null. A nullable record is not unwrapped: its
  // key is absent from the minimal payload, so there would be no object to take fields from. The
  // pointer refers into the catalog and is not owned by the caller.
  const json::TypeDescription* record_of(const json::TypeDescription& t) const {
    if (t.kind != json::TypeKind::Reference) return nullptr;
    const json::NamedType* n = catalog_.find(t.name);
    return n && n->inner.kind == json::TypeKind::Record ? &n->inner : nullptr;
  }

 private:
  // Held by reference, so the catalog must outlive this object.
  const json::TypeCatalog& catalog_;
};

struct Walk : ::testing::Test {
  // The registry is built once for the whole suite. The catalog comes first because building the
  // entries fills it, and the entries refer to its types by name.
  static void SetUpTestSuite() {
    catalog = new json::TypeCatalog;
    entries = new std::vector<json::CommandEntry>(typed_command_registry(*catalog));
  }
  static void TearDownTestSuite() {
    delete entries;
    delete catalog;
  }
  static json::TypeCatalog* catalog;
  static std::vector<json::CommandEntry>* entries;
};
json::TypeCatalog* Walk::catalog = nullptr;
std::vector<json::CommandEntry>* Walk::entries = nullptr;

// Gathers the names used at any depth of one description but does not open the named types, so a
// type that refers to itself cannot make this recurse without end.
void collect_references(const json::TypeDescription& t, std::set<std::string>& out) {
  if (t.kind == json::TypeKind::Reference) out.insert(t.name);
  for (const auto& e : t.inner) collect_references(e, out);
  for (const auto& f : t.fields) collect_references(f.ty(), out);
  for (const auto& v : t.variants) {
    for (const auto& f : v.unnamed) collect_references(f.type.front(), out);
    for (const auto& f : v.named) collect_references(f.ty(), out);
  }
}

TEST_F(Walk, RegistryKeepsItsInvariants) {
  const auto& table = command_table();
  // Fatal, because the loop reads both lists at the same index.
  ASSERT_EQ(entries->size(), table.size());
  // Accepts db_get_kwl; refuses Ping, a leading digit and a doubled or trailing underscore.
  const std::regex snake("[a-z][a-z0-9]*(_[a-z0-9]+)*");
  std::set<std::string> names, bindings, reached;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& def = table[i];
    const auto& e = (*entries)[i];
    SCOPED_TRACE(def.name);
    EXPECT_TRUE(std::regex_match(def.name, snake));
    EXPECT_TRUE(names.insert(def.name).second) << "duplicate command name";
    // Names are compared a second time in camel case (material_id becomes materialId), since being
    // distinct in snake case does not prove the bindings distinct.
    EXPECT_TRUE(bindings.insert(json::camel_case(def.name)).second) << "duplicate binding name";
    EXPECT_EQ(def.arg_names.size(), def.wire_arity) << "argument names do not match the body's parameters";
    std::set<std::string> args;
    for (const auto& a : e.arguments) {
      EXPECT_TRUE(std::regex_match(a.name, snake)) << a.name;
      EXPECT_TRUE(args.insert(a.name).second) << "duplicate argument " << a.name;
      collect_references(a.type, reached);
    }
    EXPECT_EQ(e.error, json::TypeDescription::reference("AppError"));
    EXPECT_EQ(e.asynchronous, def.mode == Mode::Async);
    collect_references(e.ok, reached);
    collect_references(e.error, reached);
  }
  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(catalog->clashes().empty()) << "two types share the name " << catalog->clashes().front().name;
  // Closed and without strays: every reference resolves, every named type is reached.
  std::set<std::string> pending = reached, seen;
  // Follows references until no new name turns up. A name enters seen once, so types that refer to
  // each other do not keep the loop going.
  while (!pending.empty()) {
    auto name = *pending.begin();
    pending.erase(pending.begin());
    if (!seen.insert(name).second) continue;
    const json::NamedType* n = catalog->find(name);
    ASSERT_NE(n, nullptr) << "unresolved reference " << name;
    std::set<std::string> inner;
    collect_references(n->inner, inner);
    for (const auto& r : inner)
      if (!seen.contains(r)) pending.insert(r);
  }
  // Every name in seen was found in the catalog, so equal counts mean that no type is left
  // unreached.
  EXPECT_EQ(seen.size(), catalog->types().size());
  // A second build yields the same catalog.
  json::TypeCatalog again;
  auto entries_again = typed_command_registry(again);
  EXPECT_EQ(again.types(), catalog->types());
}

// In the results of check_arguments, nullopt means accepted and a string is the refusal. Table and
// entries are paired by index, so both must be in the same order.
void walk_arguments(const std::vector<CommandDef>& table, const std::vector<json::CommandEntry>& entries,
                    const json::TypeCatalog& catalog) {
  const Shapes shapes(catalog);
  ASSERT_GE(entries.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& def = table[i];
    const auto& e = entries[i];
    SCOPED_TRACE(def.name);
    // Nullable arguments are left out, so the first check also shows that their keys may be
    // absent.
    Json minimal = Json::object();
    for (const auto& a : e.arguments)
      if (a.type.kind != json::TypeKind::Nullable) minimal[json::camel_case(a.name)] = shapes.minimal(a.type);
    EXPECT_EQ(def.check_arguments(def, minimal), std::nullopt) << minimal.dump();

    for (const auto& a : e.arguments) {
      const std::string key = json::camel_case(a.name);
      // For material_id of a command named later, the key is materialId and the text starts:
      // invalid args `materialId` for command `later`.
      const std::string prefix = "invalid args `" + key + "` for command `" + def.name + "`: ";
      SCOPED_TRACE(key);
      if (a.type.kind == json::TypeKind::Nullable) {
        Json with_null = minimal;
        with_null[key] = nullptr;
        EXPECT_EQ(def.check_arguments(def, with_null), std::nullopt);
      } else {
        Json without = minimal;
        without.erase(key);
        EXPECT_EQ(def.check_arguments(def, without), prefix + "command " + def.name + " missing required key " + key);
      }
      if (auto bad = shapes.wrong(a.type)) {
        // Each copy spoils a single key, so a refusal can be tied to that argument.
        Json mistyped = minimal;
        mistyped[key] = *bad;
        auto refused = def.check_arguments(def, mistyped);
        ASSERT_TRUE(refused.has_value()) << mistyped.dump();
        EXPECT_TRUE(refused->starts_with(prefix + "invalid type: ") || refused->starts_with(prefix + "invalid value: "))
            << *refused;
      }
      if (shapes.is_external_enum(a.type)) {
        Json unknown = minimal;
        unknown[key] = "no-such-variant";
        auto refused = def.check_arguments(def, unknown);
        ASSERT_TRUE(refused.has_value());
        EXPECT_TRUE(refused->starts_with(prefix + "unknown variant `no-such-variant`")) << *refused;
      }
      if (const json::TypeDescription* record = shapes.record_of(a.type)) {
        for (const auto& f : record->fields) {
          if (f.optional || f.ty().kind == json::TypeKind::Nullable) continue;
          Json partial = minimal;
          // The value is an object here, since record_of() accepts only types for which minimal()
          // builds one.
          partial[key].erase(f.name);
          auto refused = def.check_arguments(def, partial);
          // A field with a default may be left out; any other is required.
          if (refused) {
            EXPECT_EQ(*refused, prefix + "missing field `" + f.name + "`");
          }
        }
      }
    }
    // A bytes payload holds no keys, so the refusal names the first argument. A command without
    // arguments has no key to report and is skipped.
    if (!e.arguments.empty()) {
      const std::string first = json::camel_case(e.arguments.front().name);
      EXPECT_EQ(def.check_arguments(def, Bytes{1}), "invalid args `" + first + "` for command `" + def.name +
                                                        "`: command " + def.name + " expected a value for key " +
                                                        first + " but the IPC call used a bytes payload");
    }
    if (!def.built) {
      // The arguments are valid and no state is managed, yet the answer must be the not-available
      // error.
      ManagedState none;
      auto r = def.invoke(def, none, minimal);
      EXPECT_EQ(r.error, AppError::internal("not available in this build: " + def.name).serialize());
    }
  }
}

TEST_F(Walk, EveryArgumentIsDecodedOrRefusedBeforeTheBody) { walk_arguments(command_table(), *entries, *catalog); }

// The same walk over the sample registry, whose arguments reach records, enumerations and
// commands declared without a body.
TEST(WalkSample, EveryArgumentIsDecodedOrRefusedBeforeTheBody) {
  // Declared before the entries because building the registry fills it, and the walk resolves
  // references through it.
  json::TypeCatalog catalog;
  auto entries = sample::sample_registry(catalog);
  walk_arguments(sample::sample_table(), entries, catalog);
}

}  // namespace
}  // namespace tess::contract
