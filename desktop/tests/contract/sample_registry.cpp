#include "contract/sample_registry.hpp"

namespace tess::sample {

using contract::Mode;
using contract::NamedType;
using contract::Primitive;
using contract::Representation;
using contract::TypeDescription;
using contract::TypeKind;
using contract::UnnamedField;
using contract::VariantDescription;
using contract::VariantShape;

Result<std::string> echo(std::string name) { return name; }
Result<std::int64_t> no_args() { return 7; }
Status unit_result(bool) { return {}; }
Result<std::optional<Session>> get_session(std::string, std::optional<std::int64_t>) { return std::nullopt; }
Result<std::vector<Session>> save_everything(Everything) { return std::vector<Session>{}; }
Result<std::tuple<std::string, double>> pair() { return std::tuple<std::string, double>{"x", 1.5}; }
Result<Outcome<Session>> outcome(Item) { return Outcome<Session>{std::string("r1")}; }
Result<Empty> mode_of(CaptureKind, std::string) { return Empty{}; }

const std::vector<contract::CommandDef>& sample_table() {
  static const std::vector<contract::CommandDef> table = [] {
    using contract::command;
    using contract::unbuilt;
    std::vector<contract::CommandDef> t;
    t.push_back(command<&echo>("echo", Mode::Sync, {"name"}, "Answers the name.\n\n It is trimmed first."));
    t.push_back(command<&no_args>("no_args", Mode::Sync, {}));
    t.push_back(command<&unit_result>("unit_result", Mode::Async, {"flag"}, "Nothing comes back."));
    t.push_back(command<&get_session>("get_session", Mode::Sync, {"session_id", "limit"}));
    t.push_back(command<&save_everything>("save_everything", Mode::Sync, {"everything"}));
    t.push_back(command<&pair>("pair", Mode::Sync, {}));
    t.push_back(unbuilt<Result<Outcome<Session>>(Item)>("outcome", Mode::Async, {"req"}));
    t.push_back(unbuilt<Result<Empty>(CaptureKind, std::string)>("mode_of", Mode::Sync, {"mode", "rgba_base64"}));
    return t;
  }();
  return table;
}

namespace {

TypeDescription prim(Primitive p) { return TypeDescription::prim(p); }

VariantDescription unit_variant(std::string name, std::string doc = {}) {
  VariantDescription v;
  v.name = std::move(name);
  v.doc = std::move(doc);
  return v;
}

VariantDescription unnamed_variant(std::string name, std::vector<TypeDescription> types, std::string doc = {}) {
  VariantDescription v;
  v.name = std::move(name);
  v.doc = std::move(doc);
  v.shape = VariantShape::Unnamed;
  for (auto& t : types) v.unnamed.push_back(UnnamedField{{std::move(t)}, false, {}});
  return v;
}

VariantDescription named_variant(std::string name, std::vector<contract::FieldDescription> fields) {
  VariantDescription v;
  v.name = std::move(name);
  v.shape = VariantShape::Named;
  v.named = std::move(fields);
  return v;
}

NamedType enumeration(std::string name, contract::EnumRepresentation rep, std::vector<VariantDescription> variants,
                      std::string doc = {}) {
  NamedType n;
  n.name = name;
  n.doc = std::move(doc);
  n.inner.kind = TypeKind::Enumeration;
  n.inner.name = std::move(name);
  n.inner.representation = std::move(rep);
  n.inner.variants = std::move(variants);
  return n;
}

}  // namespace

std::vector<contract::CommandEntry> sample_registry(contract::TypeCatalog& catalog) {
  auto entries = contract::describe_commands(sample_table(), catalog);

  const auto item = TypeDescription::reference("Item");
  const auto string_map = TypeDescription::map(prim(Primitive::String), prim(Primitive::I32));
  const std::vector<TypeDescription> nothing;

  catalog.store(enumeration("Shape", {Representation::External, {}, {}},
                            {unit_variant("circle"), unnamed_variant("square", {prim(Primitive::F64)}, "Side length."),
                             unnamed_variant("rect", {prim(Primitive::F64), prim(Primitive::F64)}),
                             named_variant("labelled", {{"label", {prim(Primitive::String)}, "Shown.", true}}),
                             unnamed_variant("none", {}), unnamed_variant("none", {}), unit_variant("circle")},
                            "A shape.\nEither kind."));
  catalog.store(enumeration("Signal", {Representation::Adjacent, "type", "value"},
                            {unit_variant("stop"), unnamed_variant("go", {prim(Primitive::U32)}),
                             named_variant("turn", {{"left", {prim(Primitive::Bool)}, {}, false}})}));
  catalog.store(enumeration(
      "Packet", {Representation::Internal, "tag", {}},
      {unit_variant("ping"), unnamed_variant("item", {item}), unnamed_variant("blank", {TypeDescription::unit()}),
       unnamed_variant("counts", {string_map}), unnamed_variant("either", {TypeDescription::reference("Signal")}),
       named_variant("named", {{"n", {prim(Primitive::I64)}, "Not shown.", true}})}));
  catalog.store(enumeration("Never", {Representation::External, {}, {}}, {}));

  contract::CommandEntry exotic;
  exotic.name = "exotic_types";
  exotic.doc = "Types no declaration produces.";
  exotic.arguments = {
      {"anything", TypeDescription::any()},
      {"letter", prim(Primitive::Char)},
      {"wide", TypeDescription::tuple(
                   {prim(Primitive::I128), prim(Primitive::U128), prim(Primitive::Usize), prim(Primitive::Isize)})},
      {"shape", TypeDescription::reference("Shape")},
      {"packet", TypeDescription::nullable(TypeDescription::reference("Packet"))},
      {"by_kind", TypeDescription::map(TypeDescription::reference("CaptureKind"), TypeDescription::reference("Never"))},
      {"inline_records", TypeDescription::list([] {
         TypeDescription r;
         r.kind = TypeKind::Record;
         r.name = "Inline";
         r.fields.push_back({"a", {prim(Primitive::String)}, {}, false});
         return r;
       }())},
      {"signals", TypeDescription::list(TypeDescription::nullable(TypeDescription::reference("Signal")))},
  };
  exotic.ok = TypeDescription::reference("Signal");
  exotic.error = TypeDescription::reference("AppError");
  exotic.asynchronous = true;
  entries.push_back(std::move(exotic));
  return entries;
}

}  // namespace tess::sample
