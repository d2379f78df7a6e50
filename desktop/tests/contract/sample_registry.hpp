/*
 * Pairs plain C++ types with the names and docs they have in JSON, for use by the sample commands.
 * A record or enumeration is paired through a constexpr overload of record_spec or enum_spec
 * declared beside it, while the Outcome template, whose JSON depends on the alternative held,
 * specializes Codec instead. In that specialization encode writes values and describe states their
 * type; the two spell the same keys separately, so a change to one needs the same change in the
 * other.
 */
#pragma once
// A small fixed registry that reaches every kind of type the bindings renderer handles: the
// golden bindings file is rendered from it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "contract/command.hpp"
#include "json/codec.hpp"

namespace tess::sample {

namespace json = tess::json;

enum class CaptureKind { Auto, Snap, TooLittle };
// The pointer is unnamed and unread: its type alone selects the overload. The JSON names are given
// separately from the enumerators, as TooLittle and "too-little-text" show, so renaming an
// enumerator leaves the JSON as it is.
constexpr auto enum_spec(const CaptureKind*) {
  return json::enumeration<CaptureKind>("CaptureKind", "How a frame was taken.",
                                        json::variant_of(CaptureKind::Auto, "auto"),
                                        json::variant_of(CaptureKind::Snap, "snap", "Taken by hand."),
                                        json::variant_of(CaptureKind::TooLittle, "too-little-text"));
}

struct Item {
  std::string text;
  std::optional<std::string> note;
};
// Here the optional member is marked with optional_key, while ended_at in Session is not, so the
// sample holds both forms.
constexpr auto record_spec(const Item*) {
  return json::record<Item>("Item", "", json::field("text", &Item::text),
                            json::field("note", &Item::note).optional_key());
}

struct Session {
  std::string id;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> ended_at;
  bool deleted = false;
};
// The doc text contains a blank line, an indented line and trailing spaces; tidying it would
// change what the renderer is given.
constexpr auto record_spec(const Session*) {
  return json::record<Session>("Session", "A reading session.\n\n  Ended when the window is left.  ",
                               json::field("id", &Session::id),
                               json::field("started_at", &Session::started_at, "Epoch ms."),
                               json::field("ended_at", &Session::ended_at), json::field("deleted", &Session::deleted));
}

// A record without fields.
struct Empty {};
constexpr auto record_spec(const Empty*) { return json::record<Empty>("Empty", ""); }

struct Everything {
  std::string s;
  bool b = false;
  std::int8_t i8 = 0;
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  float f32 = 0;
  double f64 = 0;
  // Has three states in C++ (empty, holding an empty optional, holding a number), while JSON has a
  // single null for the first two.
  std::optional<std::optional<std::int64_t>> twice_nullable;
  std::vector<std::optional<std::string>> list_of_nullable;
  std::vector<Item> items;
  std::vector<std::map<std::string, std::int32_t>> list_of_maps;
  std::map<std::string, std::vector<float>> regions;
  std::tuple<std::string, double> pair;
  // std::monostate has exactly one value, so this member carries no information.
  std::monostate nothing;
  json::Json free;
  CaptureKind kind = CaptureKind::Auto;
  // This member and the next are listed below as "2fa" and "x-y", names that are valid JSON keys
  // but not C++ identifiers.
  std::int32_t two_fa = 0;
  std::int32_t dashed = 0;
  Empty empty;
};
constexpr auto record_spec(const Everything*) {
  using E = Everything;
  // Members are listed one by one, so a new member of the struct also needs a line here. Only
  // regions is both defaulted and marked with optional_key.
  return json::record<E>(
      "Everything", "", json::field("s", &E::s), json::field("b", &E::b), json::field("i8", &E::i8),
      json::field("i16", &E::i16), json::field("i32", &E::i32), json::field("i64", &E::i64), json::field("u8", &E::u8),
      json::field("u16", &E::u16), json::field("u32", &E::u32), json::field("u64", &E::u64),
      json::field("f32", &E::f32), json::field("f64", &E::f64), json::field("twice_nullable", &E::twice_nullable),
      json::field("list_of_nullable", &E::list_of_nullable), json::field("items", &E::items, "What was read."),
      json::field("list_of_maps", &E::list_of_maps), json::field("regions", &E::regions).defaulted().optional_key(),
      json::field("pair", &E::pair), json::field("nothing", &E::nothing), json::field("free", &E::free),
      json::field("kind", &E::kind), json::field("2fa", &E::two_fa), json::field("x-y", &E::dashed),
      json::field("empty", &E::empty));
}

// A generic, internally tagged result: {"status": "ok", "data": T} or {"status": "queued", "request_id": ...}.
template <class T>
struct Outcome {
  std::variant<T, std::string> value;  // the reply, or the id of the queued request
};

// The parameter names match the strings given in the command table; the compiler doesn't check
// that they agree, so rename them together.
Result<std::string> echo(std::string name);
Result<std::int64_t> no_args();
Status unit_result(bool flag);
Result<std::optional<Session>> get_session(std::string session_id, std::optional<std::int64_t> limit);
Result<std::vector<Session>> save_everything(Everything everything);
Result<std::tuple<std::string, double>> pair();
Result<Outcome<Session>> outcome(Item req);
Result<Empty> mode_of(CaptureKind mode, std::string rgba_base64);

// The sample table (its last two commands are declared without a body).
const std::vector<contract::CommandDef>& sample_table();
// The sample registry: the table's entries plus one hand-built entry whose types no C++
// declaration of ours produces (any, char, 128-bit and pointer-sized integers, enumerations
// with content in every representation).
std::vector<json::CommandEntry> sample_registry(json::TypeCatalog& catalog);

}  // namespace tess::sample

namespace tess::json {

template <class T>
struct Codec<sample::Outcome<T>> {
  static Json encode(const sample::Outcome<T>& o) {
    Json j = Json::object();
    // The alternative is told by position, not by type: for T = std::string both alternatives have
    // the same type, and std::get by type would not compile.
    if (o.value.index() == 0) {
      j["status"] = "ok";
      j["data"] = Codec<T>::encode(std::get<0>(o.value));
    } else {
      j["status"] = "queued";
      j["request_id"] = std::get<1>(o.value);
    }
    return j;
  }
  // One generic definition serves each T. The name and origin passed to reserve don't vary with T,
  // and the body is built only when reserve answers true.
  static json::TypeDescription describe(json::TypeCatalog& catalog) {
    if (catalog.reserve("AiOutcome", "tess::sample::Outcome<T>")) {
      json::NamedType named;
      named.name = "AiOutcome";
      named.generics = {"T"};
      named.inner.kind = json::TypeKind::Enumeration;
      named.inner.name = "AiOutcome";
      named.inner.representation = {json::Representation::Internal, "status", {}};
      json::VariantDescription ok{"ok", {}, json::VariantShape::Named, {}, {}};
      // The field refers to the parameter by the name listed in generics, so the stored definition
      // does not depend on which T was described first.
      ok.named.push_back({"data", {json::TypeDescription::type_parameter("T")}, {}, false});
      json::VariantDescription queued{"queued", {}, json::VariantShape::Named, {}, {}};
      queued.named.push_back({"request_id", {json::TypeDescription::prim(json::Primitive::String)}, {}, false});
      named.inner.variants = {ok, queued};
      catalog.store(std::move(named));
    }
    // This runs whether or not the definition was just stored: T itself is described on each call,
    // and its description becomes the argument of the reference, for instance that of Session for
    // Outcome<Session>.
    return json::TypeDescription::reference("AiOutcome", {Codec<T>::describe(catalog)});
  }
};

}  // namespace tess::json
