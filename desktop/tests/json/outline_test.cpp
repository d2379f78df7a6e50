// The outline of a JSON text against the strict reader itself: over hand-picked and mutated
// texts, the outline accepts exactly what the reader accepts (but for the two faults it leaves to
// the reader: duplicate keys and numbers too large for a double), and what it says of each
// element (its place, kind, text and id member) is what the reader makes of the same text.

#include <gtest/gtest.h>

#include <random>

#include "json/outline.hpp"
#include "json/strict.hpp"

namespace tess::json {
namespace {

// The UTF-8 bytes of every string in `v`, member names included.
std::size_t text_in(const Json& v) {
  std::size_t n = 0;
  if (v.is_string()) return v.get_ref<const std::string&>().size();
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) n += it.key().size() + text_in(it.value());
  } else if (v.is_array()) {
    for (const auto& e : v) n += text_in(e);
  }
  return n;
}

// Checks the outline of `text` against the reader; true when both accepted it.
bool agrees(const std::string& text) {
  auto doc = parse(text);
  auto out = outline(text, "rows", "id");
  if (!doc) {
    if (out) {
      const auto& why = doc.error().message;
      EXPECT_TRUE(why.find("duplicate field") != std::string::npos || why.find("number overflow") != std::string::npos)
          << "outlined what the reader refuses (" << why << "): " << text;
    }
    return false;
  }
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message) << ": " << text;
  if (!out) return false;
  const Json* rows = doc->is_object() && doc->contains("rows") ? &(*doc)["rows"] : nullptr;
  if (!rows || !rows->is_array()) {
    EXPECT_FALSE(out->array) << text;
    EXPECT_TRUE(out->elements.empty()) << text;
    return true;
  }
  EXPECT_TRUE(out->array) << text;
  EXPECT_EQ(out->elements.size(), rows->size()) << text;
  if (out->elements.size() != rows->size()) return true;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const auto& e = out->elements[i];
    const Json& row = (*rows)[i];
    auto alone = parse(std::string(e.span.of(text)));
    EXPECT_TRUE(alone && *alone == row) << i << ": " << text;
    EXPECT_EQ(e.is_object, row.is_object()) << text;
    EXPECT_EQ(e.text_bytes, text_in(row)) << i << ": " << text;
    const bool has_id = row.is_object() && row.contains("id");
    EXPECT_EQ(e.member.has_value(), has_id) << text;
    if (has_id && e.member) {
      auto id = parse(std::string(e.member->of(text)));
      EXPECT_TRUE(id && *id == row["id"]) << text;
    }
  }
  return true;
}

TEST(JsonOutline, AgreesWithTheReaderOnChosenTexts) {
  const std::string deep127 = std::string(126, '[') + std::string(126, ']');
  const std::vector<std::string> texts = {
      R"({"table":"notes","rows":[{"id":"n1","text":"a\"b\\c\/\b\f\n\r\t"},{"id":"n2","x":[1,{"y":"z"}]}],"next_cursor":3,"has_more":false})",
      R"({"rows":[{"id":"\u00e9\u4e2d\ud83d\ude00","t":"é中😀"},{"t":"no id"},7,"s",null,[],{}]})",
      R"({"r\u006fws":[{"id":"escaped name"}]})",
      R"({"rows":[{"id":1,"id2":"x"}],"rows2":[{"id":"not this"}]})",
      R"({"other":{"rows":[{"id":"nested: not the page's rows"}]},"rows":{"id":"an object"}})",
      R"({"rows":[ { "id" : "spaced" } , { } ] } )",
      R"([{"rows":[{"id":"top level is an array"}]}])",
      R"("just a string")", "-0.5e+10", "0", "true", "null",
      // faults both must refuse
      "", " ", "{", R"({"rows":[)", R"({"rows":[{"id":"x"}})", R"({"a":1,})", "[1,]", "01", "1.", "1e", "-", ".5",
      "tru", "nul", R"("\x")", R"("\u12")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", "\"a\x01\"",
      "\"\xc3\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "\"\xff\"", "{} {}",
      R"({"a" 1})", R"({1:2})", "\"unterminated", std::string("\"a\0b\"", 5), "[1] x",
      deep127, "[" + deep127 + "]", "[[" + deep127 + "]]",
      // left to the reader
      R"({"rows":[{"id":"a","id":"b"}]})", R"({"rows":[1e400]})",
  };
  for (const auto& t : texts) agrees(t);
  // The depth limit is the reader's, to the level.
  EXPECT_TRUE(agrees(std::string(127, '[') + std::string(127, ']')));
  EXPECT_FALSE(agrees(std::string(128, '[') + std::string(128, ']')));
}

TEST(JsonOutline, AgreesWithTheReaderOnMutatedPages) {
  const std::vector<std::string> seeds = {
      R"({"table":"notes","rows":[{"id":"n1","source_text":"caf\u00e9 \"q\"","updated_at":2},{"id":"n2","tags":["a","b"],"n":-1.5e3}],"next_cursor":9,"has_more":true})",
      R"({"rows":[{"id":"\ud834\udd1e","deep":[[{"k":"v"}]]},{"body":"line\nline","id":"x"}],"extra":{"rows":[]}})",
  };
  const std::string alphabet = "{}[]\":,0123456789.eE+-tfnul\\ \tabcid\xc3\xa9\xff\x80";
  std::mt19937_64 rng(0x0071e);
  int accepted = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t pos = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[pos] = alphabet[rng() % alphabet.size()]; break;
        case 1: text.erase(pos, 1); break;
        default: text.insert(pos, text.substr(pos, rng() % 8)); break;
      }
    }
    if (agrees(text)) ++accepted;
  }
  EXPECT_GT(accepted, 100) << "too few mutations stay JSON to compare what is outlined";
}

}  // namespace
}  // namespace tess::json
