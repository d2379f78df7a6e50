/*
 * Builds the sample command table and, from it, a full registry of entries with their types. The
 * small functions supply signatures: sample_table pairs each signature with a command name, a mode
 * and argument names, and sample_registry passes that table to contract::describe_commands
 * together with the caller's catalog. It then stores hand-made enumerations in the same catalog
 * and appends one more entry that refers to them. References carry only a type's name, so the
 * entries must be read together with the catalog that was filled alongside them.
 */
#include "contract/sample_registry.hpp"

namespace tess::sample {

using contract::Mode;
using json::NamedType;
using json::Primitive;
using json::Representation;
using json::TypeDescription;
using json::TypeKind;
using json::UnnamedField;
using json::VariantDescription;
using json::VariantShape;

Result<std::string> echo(std::string name) { return name; }
// Apart from echo, the functions ignore what they are given and return a fixed value; the table
// needs their types more than their results.
Result<std::int64_t> no_args() { return 7; }
Status unit_result(bool) { return {}; }
// An empty optional is a success that found no session, not an error.
Result<std::optional<Session>> get_session(std::string, std::optional<std::int64_t>) { return std::nullopt; }
Result<std::vector<Session>> save_everything(Everything) { return std::vector<Session>{}; }
Result<std::tuple<std::string, double>> pair() { return std::tuple<std::string, double>{"x", 1.5}; }
// The explicit std::string picks the second alternative of the variant, so this encodes as
// {"status": "queued", "request_id": "r1"}.
Result<Outcome<Session>> outcome(Item) { return Outcome<Session>{std::string("r1")}; }
Result<Empty> mode_of(CaptureKind, std::string) { return Empty{}; }

const std::vector<contract::CommandDef>& sample_table() {
  // The lambda runs once, on the first call, and the static keeps the table alive until the
  // program ends, so callers may hold the returned reference.
  static const std::vector<contract::CommandDef> table = [] {
    using contract::command;
    using contract::unbuilt;
    std::vector<contract::CommandDef> t;
    // A C++ function type carries no parameter names, so they are listed here in parameter order;
    // an empty list goes with a function without parameters.
    t.push_back(command<&echo>("echo", Mode::Sync, {"name"}, "Answers the name.\n\n It is trimmed first."));
    t.push_back(command<&no_args>("no_args", Mode::Sync, {}));
    t.push_back(command<&unit_result>("unit_result", Mode::Async, {"flag"}, "Nothing comes back."));
    t.push_back(command<&get_session>("get_session", Mode::Sync, {"session_id", "limit"}));
    t.push_back(command<&save_everything>("save_everything", Mode::Sync, {"everything"}));
    t.push_back(command<&pair>("pair", Mode::Sync, {}));
    // The template argument is a function type, not a function's address, so these two rows give
    // the table a signature and nothing to call.
    t.push_back(unbuilt<Result<Outcome<Session>>(Item)>("outcome", Mode::Async, {"req"}));
    t.push_back(unbuilt<Result<Empty>(CaptureKind, std::string)>("mode_of", Mode::Sync, {"mode", "rgba_base64"}));
    return t;
  }();
  return table;
}

namespace {

json::TypeDescription prim(json::Primitive p) { return json::TypeDescription::prim(p); }

// Leaves the shape at its default, unlike the two helpers below, which set it.
json::VariantDescription unit_variant(std::string name, std::string doc = {}) {
  json::VariantDescription v;
  v.name = std::move(name);
  v.doc = std::move(doc);
  return v;
}

// An empty list of types still gives the Unnamed shape, with no fields: the "none" variant below
// differs in that way from a unit variant. The list is taken by value so that its elements can be
// moved out.
json::VariantDescription unnamed_variant(std::string name, std::vector<json::TypeDescription> types, std::string doc = {}) {
  json::VariantDescription v;
  v.name = std::move(name);
  v.doc = std::move(doc);
  v.shape = json::VariantShape::Unnamed;
  for (auto& t : types) v.unnamed.push_back(json::UnnamedField{{std::move(t)}, false, {}});
  return v;
}

json::VariantDescription named_variant(std::string name, std::vector<json::FieldDescription> fields) {
  json::VariantDescription v;
  v.name = std::move(name);
  v.shape = json::VariantShape::Named;
  v.named = std::move(fields);
  return v;
}

// The name is needed twice, on the named type and on its inner description. It is copied into the
// first and only then moved into the second; the other order would copy a moved-from string.
json::NamedType enumeration(std::string name, json::EnumRepresentation rep, std::vector<json::VariantDescription> variants,
                      std::string doc = {}) {
  json::NamedType n;
  n.name = name;
  n.doc = std::move(doc);
  n.inner.kind = json::TypeKind::Enumeration;
  n.inner.name = std::move(name);
  n.inner.representation = std::move(rep);
  n.inner.variants = std::move(variants);
  return n;
}

}  // namespace

std::vector<json::CommandEntry> sample_registry(json::TypeCatalog& catalog) {
  auto entries = contract::describe_commands(sample_table(), catalog);

  const auto item = json::TypeDescription::reference("Item");
  const auto string_map = json::TypeDescription::map(prim(json::Primitive::String), prim(json::Primitive::I32));
  const std::vector<json::TypeDescription> nothing;

  // External needs neither a tag nor a content key, so both strings stay empty. The variants cover
  // unnamed content of no, one and two fields, and "circle" and "none" each occur twice, so the
  // list holds repeated names.
  catalog.store(enumeration("Shape", {json::Representation::External, {}, {}},
                            {unit_variant("circle"), unnamed_variant("square", {prim(json::Primitive::F64)}, "Side length."),
                             unnamed_variant("rect", {prim(json::Primitive::F64), prim(json::Primitive::F64)}),
                             named_variant("labelled", {{"label", {prim(json::Primitive::String)}, "Shown.", true}}),
                             unnamed_variant("none", {}), unnamed_variant("none", {}), unit_variant("circle")},
                            "A shape.\nEither kind."));
  // Adjacent is the one representation here that fills both strings: "type" is the key of the
  // variant's name and "value" the key of its content.
  catalog.store(enumeration("Signal", {json::Representation::Adjacent, "type", "value"},
                            {unit_variant("stop"), unnamed_variant("go", {prim(json::Primitive::U32)}),
                             named_variant("turn", {{"left", {prim(json::Primitive::Bool)}, {}, false}})}));
  // Internal has a tag but no content key, so content has to share an object with "tag". The
  // variants try it with a record, a unit, a map, another enumeration and named fields.
  catalog.store(enumeration(
      "Packet", {json::Representation::Internal, "tag", {}},
      {unit_variant("ping"), unnamed_variant("item", {item}), unnamed_variant("blank", {json::TypeDescription::unit()}),
       unnamed_variant("counts", {string_map}), unnamed_variant("either", {json::TypeDescription::reference("Signal")}),
       named_variant("named", {{"n", {prim(json::Primitive::I64)}, "Not shown.", true}})}));
  // An enumeration without variants has no possible value; it is used below as the value type of a
  // map.
  catalog.store(enumeration("Never", {json::Representation::External, {}, {}}, {}));

  json::CommandEntry exotic;
  exotic.name = "exotic_types";
  exotic.doc = "Types no declaration produces.";
  exotic.arguments = {
      {"anything", json::TypeDescription::any()},
      {"letter", prim(json::Primitive::Char)},
      {"wide", json::TypeDescription::tuple(
                   {prim(json::Primitive::I128), prim(json::Primitive::U128), prim(json::Primitive::Usize), prim(json::Primitive::Isize)})},
      {"shape", json::TypeDescription::reference("Shape")},
      {"packet", json::TypeDescription::nullable(json::TypeDescription::reference("Packet"))},
      {"by_kind", json::TypeDescription::map(json::TypeDescription::reference("CaptureKind"), json::TypeDescription::reference("Never"))},
      {"inline_records", json::TypeDescription::list([] {
         // This record is described in place instead of by reference, so it has a name but is not
         // stored in the catalog here.
         json::TypeDescription r;
         r.kind = json::TypeKind::Record;
         r.name = "Inline";
         r.fields.push_back({"a", {prim(json::Primitive::String)}, {}, false});
         return r;
       }())},
      {"signals", json::TypeDescription::list(json::TypeDescription::nullable(json::TypeDescription::reference("Signal")))},
  };
  exotic.ok = json::TypeDescription::reference("Signal");
  exotic.error = json::TypeDescription::reference("AppError");
  exotic.asynchronous = true;
  // Appended last, so the table's entries keep their places at the front.
  entries.push_back(std::move(exotic));
  return entries;
}

}  // namespace tess::sample
