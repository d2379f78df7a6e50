/*
 * Pins down the JSON codec by exact text: error messages and written output are mostly compared as
 * whole strings, so a change in wording or layout fails here. Most tests work on Sample, whose
 * record_spec tells the codec how to read, write and describe it. Text goes through parse, or
 * through read<T> when a typed value is wanted, and comes back as a value or an error with a
 * message. The other way, write gives text directly, while to_json followed by dump goes through a
 * document. The tests share no mutable state, so they can run in any order.
 */
#include "json/codec.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tess::json {
namespace {

enum class Mode { Auto, Snap };
// The parameter is unnamed and serves only to select this overload by type. The strings, not the
// enumerator names, are what appears in JSON, and their order shows up in the refusal text,
// "expected `auto` or `snap`".
constexpr auto enum_spec(const Mode*) {
  return enumeration<Mode>("Mode", "How a region is read.", variant_of(Mode::Auto, "auto"),
                           variant_of(Mode::Snap, "snap"));
}

struct Inner {
  std::int32_t n = 0;
};
constexpr auto record_spec(const Inner*) { return record<Inner>("Inner", "", field("n", &Inner::n)); }

// Mixes the kinds of member that behave differently: required, nullable, left out when absent,
// defaulted, and integers of several widths.
struct Sample {
  std::string id;
  std::int64_t at = 0;
  std::optional<std::string> note;
  double score = 0;
  std::vector<Inner> items;
  std::vector<std::string> tags;
  std::optional<std::int64_t> skipped;
  std::uint32_t width = 0;
  Mode mode = Mode::Auto;
};
// The order of the fields is the order they are written in, and the catalog test indexes them by
// it: 1 is `at`, 2 is `note`, 6 is `skipped`. Moving a field means changing both. A defaulted
// field may be missing from the input but may not be null, as the `tags` case below shows.
constexpr auto record_spec(const Sample*) {
  return record<Sample>("Sample", "A sample record.", field("id", &Sample::id), field("at", &Sample::at, "Epoch ms."),
                        field("note", &Sample::note), field("score", &Sample::score), field("items", &Sample::items),
                        field("tags", &Sample::tags).defaulted(), field("skipped", &Sample::skipped).skip_if_absent(),
                        field("width", &Sample::width).defaulted(), field("mode", &Sample::mode).defaulted());
}

constexpr const char* kValid = R"({"id":"a","at":1,"note":null,"score":1.5,"items":[]})";

TEST(StrictReader, RefusesWithExactTexts) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each document has a single fault, so only one message can be right. The large integers lie one
  // past their type's maximum: 2147483648 for i32, 4294967296 for u32 and 9223372036854775808 for
  // i64. A point or an exponent makes a number real even if its value is whole, so 1e3 is refused
  // for `at` and named as 1000.0.
  const Case cases[] = {
      {R"({"at":1,"score":1,"items":[]})", "missing field `id`"},
      {R"({"id":"a","id":"b","at":1,"score":1,"items":[]})", "duplicate field `id`"},
      {R"({"id":1,"at":1,"score":1,"items":[]})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"a","at":"3","score":1,"items":[]})", "invalid type: string \"3\", expected i64"},
      {R"({"id":"a","at":3.0,"score":1,"items":[]})", "invalid type: floating point `3.0`, expected i64"},
      {R"({"id":"a","at":1.5,"score":1,"items":[]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"id":"a","at":1e3,"score":1,"items":[]})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"id":"a","at":9223372036854775808,"score":1,"items":[]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"a","at":1,"score":1,"items":[],"width":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a","at":1,"score":1,"items":[],"width":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","at":1,"score":1,"items":[{"n":2147483648}]})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"a","at":null,"score":1,"items":[]})", "invalid type: null, expected i64"},
      {R"({"id":"a","at":1,"score":1,"items":[],"tags":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"a","at":1,"score":"x","items":[]})", "invalid type: string \"x\", expected f64"},
      {R"({"id":"a","at":1,"score":1,"items":[{"m":1}]})", "missing field `n`"},
      {R"({"id":"a","at":1,"score":1,"items":{}})", "invalid type: map, expected a sequence"},
      {R"({"id":"a","at":1,"score":1,"items":[],"mode":"zoom"})", "unknown variant `zoom`, expected `auto` or `snap`"},
      {R"({"id":"a","at":1,"score":1,"items":[],"mode":1})", "invalid type: integer `1`, expected enum Mode"},
      {R"([1,2])", "invalid type: sequence, expected struct Sample"},
      {R"({"id":"a","at":1,"score":true,"items":[]})", "invalid type: boolean `true`, expected f64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read<Sample>(c.text);
    // Has to be an ASSERT: error() on the next line may only be used when the read failed.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(StrictReader, DuplicateKeysAreRefusedAtAnyDepth) {
  // No record type is involved, so it is the parser itself that finds the repeated key, one object
  // down.
  auto r = parse(R"({"a":{"b":1,"b":2}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "duplicate field `b`");
}

TEST(StrictReader, DepthLimitIs127Levels) {
  // The arrays hold nothing but each other, so the number of opening brackets is the depth: 127
  // passes and 128 does not.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).has_value());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto r = parse(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

TEST(StrictReader, OnlyWhiteSpaceAroundTheDocument) {
  EXPECT_TRUE(parse(" \n\t{\"a\":1} \r\n").has_value());
  EXPECT_FALSE(parse("{\"a\":1} x").has_value());
  EXPECT_FALSE(parse("").has_value());
  EXPECT_FALSE(parse("{\"a\":1}{}").has_value());
}

TEST(StrictReader, InvalidUtf8IsRefused) {
  // The byte 0xff never occurs in UTF-8. Reading refuses it, while the writer replaces it, as a
  // later test checks.
  std::string bad = "{\"a\":\"\xff\"}";
  EXPECT_FALSE(parse(bad).has_value());
}

TEST(StrictReader, UnknownMembersSkippedDefaultsAndOptionals) {
  // `extra` is in no field list and has nested content, so skipping it means passing over a whole
  // subtree. `note`, `tags`, `skipped`, `width` and `mode` are missing, and the read still
  // succeeds.
  auto r = read<Sample>(R"({"extra":{"deep":[1,2,{"x":null}]},"id":"a","at":-5,"score":3,"items":[{"n":-7}]})");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->id, "a");
  EXPECT_EQ(r->at, -5);
  EXPECT_FALSE(r->note.has_value());  // missing optional reads as absent
  EXPECT_DOUBLE_EQ(r->score, 3.0);    // a real takes a whole number
  ASSERT_EQ(r->items.size(), 1u);
  EXPECT_EQ(r->items[0].n, -7);
  EXPECT_TRUE(r->tags.empty());  // defaulted list
  EXPECT_EQ(r->mode, Mode::Auto);
}

TEST(Writer, FieldOrderNullVersusAbsentAndReals) {
  Sample s;
  s.id = "x";
  s.at = 1'700'000'000'000;
  s.score = 3.0;
  s.items = {{1}};
  s.mode = Mode::Snap;
  // Two empty optionals differ here: `note` is written as null, while `skipped` leaves no key at
  // all.
  EXPECT_EQ(write(s),
            R"({"id":"x","at":1700000000000,"note":null,"score":3.0,"items":[{"n":1}],"tags":[],"width":0,"mode":"snap"})");
  s.note = "n";
  s.skipped = 4;
  s.score = std::numeric_limits<double>::quiet_NaN();
  // Once set, `skipped` appears in its declared place between `tags` and `width`. JSON has no NaN,
  // so the score becomes null.
  EXPECT_EQ(write(s),
            R"({"id":"x","at":1700000000000,"note":"n","score":null,"items":[{"n":1}],"tags":[],"skipped":4,"width":0,"mode":"snap"})");
  s.score = 0.1;
  EXPECT_EQ(to_json(s)["score"].dump(), "0.1");
  s.score = std::numeric_limits<double>::infinity();
  EXPECT_EQ(to_json(s)["score"].dump(), "null");
}

// The digits of a number's text without sign, point, exponent and the zeros around them.
std::string significant_digits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    // The exponent's own digits must not count: "1e-45" gives "1".
    if (c == 'e' || c == 'E') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  const auto first = digits.find_first_not_of('0');
  // A zero such as "-0.0" has no significant digits and gives an empty string, whichever way it is
  // laid out.
  if (first == std::string::npos) return "";
  const auto last = digits.find_last_not_of('0');
  // Cutting zeros at both ends makes layouts comparable: "0.05" and "5e-02" both give "5", and
  // "16777216.0" and "1.6777216e+07" both give "16777216".
  return digits.substr(first, last - first + 1);
}

// A 32-bit float is written as the shortest text that reads back as that float, by both writers,
// not as the digits of its widening to a double.
TEST(Writer, FloatsAreTheirShortestText) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.2375f, "0.2375"},
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {1.0f, "1.0"},
      {-0.0f, "-0.0"},
      {0.05f, "0.05"},
      {3.1415927f, "3.1415927"},
      {16777217.0f, "16777216.0"},  // not a float: rounds to its neighbour
      {1e20f, "1e+20"},
      {4.5399e-41f, "4.5399e-41"},         // a double's usual digit search gives 4.5398999999999997e-41
      {7.0385307e-26f, "7.0385307e-26"},  // its shortest digits, 7.038531e-26, read as another float
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::min(), "1.1754944e-38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(c.value), c.text) << c.text;
    EXPECT_EQ(dump(to_json(c.value)), c.text) << c.text;
  }
  EXPECT_EQ(write(std::vector<float>{0.1f, 0.2375f, 0.5f, 0.35f}), "[0.1,0.2375,0.5,0.35]");
  // This is the double that 0.2375f widens to. Passed as a double it must not be shortened to
  // 0.2375.
  EXPECT_EQ(write(0.23749999701976776), "0.23749999701976776") << "a double keeps all of its digits";

  // Any float's text reads back as the same float, with no more digits than the float needs.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 200'000; ++i) {
    // Drawing bits rather than values reaches subnormals, both signs and every exponent.
    const float f = std::bit_cast<float>(bits(rng));
    // NaN and the infinities are written as null, so they have no digits to compare.
    if (!std::isfinite(f)) continue;
    const std::string text = write(f);
    auto back = read<float>(text);
    ASSERT_TRUE(back) << text;
    // Comparing bits tells -0.0 from 0.0, which compare equal as floats.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(f)) << text;
    std::array<char, 32> shortest{};
    // Without a precision, to_chars gives the fewest digits that read back as the same float. Its
    // scientific layout differs from the writer's, so only the digits are compared.
    const auto end =
        std::to_chars(shortest.data(), shortest.data() + shortest.size(), f, std::chars_format::scientific).ptr;
    ASSERT_EQ(significant_digits(text), significant_digits(std::string(shortest.data(), end))) << text;
  }
}

TEST(Writer, InvalidUtf8IsReplacedNotThrown) {
  // The literal is split because a hex escape takes in every hex digit after it, and `b` is one.
  // The expected text below is split for the same reason.
  Json j = std::string("a\xff" "b");
  EXPECT_EQ(dump(j), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Codec, TuplesMapsAndUnit) {
  using Pair = std::tuple<std::string, double>;
  // A tuple is written as an array, and a whole real keeps its ".0".
  EXPECT_EQ(write(Pair{"a", 2.0}), R"(["a",2.0])");
  auto bad = read<Pair>(R"(["a"])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid length 1, expected a tuple of size 2");
  auto m = read<std::map<std::string, std::int64_t>>(R"({"b":2,"a":1})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->at("a"), 1);
  EXPECT_EQ(write(std::monostate{}), "null");
  // The unit value is written as null, and a number is not accepted for it.
  EXPECT_FALSE(read<std::monostate>("0").has_value());
}

TEST(Codec, DescribesRecordsOnceAndInFieldOrder) {
  json::TypeCatalog catalog;
  // The list itself gets no catalog entry. It comes back as the returned reference, and only the
  // named types it reaches are added.
  auto ref = describe<std::vector<Sample>>(catalog);
  ASSERT_EQ(ref.kind, json::TypeKind::List);
  EXPECT_EQ(ref.inner[0].kind, json::TypeKind::Reference);
  ASSERT_EQ(catalog.types().size(), 3u);  // Sample reserved first, then Inner and Mode as reached
  EXPECT_EQ(catalog.types()[0].name, "Sample");
  EXPECT_EQ(catalog.types()[1].name, "Inner");
  EXPECT_EQ(catalog.types()[2].name, "Mode");
  const auto& fields = catalog.find("Sample")->inner.fields;
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_EQ(fields[1].name, "at");
  EXPECT_EQ(fields[1].doc, "Epoch ms.");
  EXPECT_EQ(fields[2].ty().kind, json::TypeKind::Nullable);
  // Nullable and optional are separate: `note` may hold null, but its key is always written, so it
  // is not marked optional.
  EXPECT_FALSE(fields[2].optional);
  EXPECT_TRUE(fields[6].optional);  // skipped when absent: the key may be missing
  // Describing a known type again must add nothing, so the count stays at three.
  describe<Sample>(catalog);
  EXPECT_EQ(catalog.types().size(), 3u);
}

TEST(CamelCase, ArgumentKeys) {
  EXPECT_EQ(json::camel_case("session_id"), "sessionId");
  EXPECT_EQ(json::camel_case("rgba_base64"), "rgbaBase64");
  EXPECT_EQ(json::camel_case("limit"), "limit");
  EXPECT_EQ(json::camel_case("db_get_fsrs_params"), "dbGetFsrsParams");
}

}  // namespace
}  // namespace tess::json
