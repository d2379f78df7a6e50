// Arbitrary bytes and mutated documents through the strict reader: it must always answer with a
// value or an error, never crash, hang or read out of bounds (the sanitizer build runs it too).

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "json/codec.hpp"

namespace tess::json {
namespace {

struct Leaf {
  std::string s;
  std::optional<double> d;
};
constexpr auto record_spec(const Leaf*) {
  return record<Leaf>("Leaf", "", field("s", &Leaf::s), field("d", &Leaf::d));
}
struct Tree {
  std::int32_t n = 0;
  std::vector<Leaf> leaves;
  std::map<std::string, std::uint8_t> counts;
  std::tuple<std::string, std::int64_t> pair;
};
// Only `n` must be present among the members, so the seed that has just `n` and `pair` still
// decodes.
constexpr auto record_spec(const Tree*) {
  return record<Tree>("Tree", "", field("n", &Tree::n), field("leaves", &Tree::leaves).defaulted(),
                      field("counts", &Tree::counts).defaulted(), field("pair", &Tree::pair).defaulted());
}

int iterations() {
  // atoi gives 0 for text that is not a number, and the lower bound of 1 keeps the loop from being
  // empty.
  if (const char* v = std::getenv("TESSARINE_FUZZ_ITERATIONS")) return std::max(1, std::atoi(v));
  return 5000;
}

// Several numbers sit at a type's maximum, 255 for u8, 2147483647 for i32 and 9223372036854775807
// for i64, so changing one digit can push them out of range.
const char* kSeeds[] = {
    R"({"n":1,"leaves":[{"s":"a","d":1.5},{"s":"\u00e9\ud83d\ude00","d":null}],"counts":{"x":255},"pair":["k",-9]})",
    R"([[[[{"a":[1,2,3e400,-0,1e-400]}]]]])",
    R"({"n":2147483647,"pair":["",9223372036854775807]})",
    "\"\\u0000\\\"\\\\\"",
};

TEST(StrictReaderFuzz, ArbitraryInputNeverCrashes) {
  std::mt19937_64 rng(0x7e55a21e);
  const std::string alphabet = "{}[]\":,0123456789.eE+-tfnul\\ \t\nabc\xc3\xa9\xff\x80";
  const int n = iterations();
  int accepted = 0;
  for (int i = 0; i < n; ++i) {
    std::string input;
    switch (i % 3) {
      case 0: {  // random bytes
        std::size_t len = rng() % 64;
        for (std::size_t k = 0; k < len; ++k) input += static_cast<char>(rng() & 0xff);
        break;
      }
      case 1: {  // random JSON-ish tokens
        std::size_t len = rng() % 96;
        for (std::size_t k = 0; k < len; ++k) input += alphabet[rng() % alphabet.size()];
        break;
      }
      default: {  // a valid seed with a few bytes changed, dropped or repeated
        input = kSeeds[rng() % std::size(kSeeds)];
        int edits = 1 + static_cast<int>(rng() % 4);
        // An erase can empty the text, and `rng() % input.size()` would then divide by zero.
        for (int e = 0; e < edits && !input.empty(); ++e) {
          std::size_t pos = rng() % input.size();
          switch (rng() % 3) {
            case 0: input[pos] = alphabet[rng() % alphabet.size()]; break;
            case 1: input.erase(pos, 1); break;
            // substr returns a copy, so inserting it into the same string is well defined. It
            // repeats up to 7 bytes.
            default: input.insert(pos, input.substr(pos, rng() % 8)); break;
          }
        }
      }
    }
    auto doc = parse(input);
    if (doc) {
      ++accepted;
      (void)dump(*doc);
      // An accepted document need not fit Tree, and a refusal here is fine. When it does fit, the
      // value goes through the writer as well.
      auto tree = from_json<Tree>(*doc);
      if (tree) (void)write(*tree);
    } else {
      EXPECT_FALSE(doc.error().message.empty());
    }
  }
  // Guards against a run in which nothing parsed, which would leave the decoding and writing above
  // untested.
  EXPECT_GT(accepted, 0);
}

TEST(StrictReaderFuzz, DeepNestingIsRefusedWithoutRecursing) {
  // The brackets are never closed, so the text is also incomplete. Getting the depth message shows
  // that the limit is applied on the way in, before the end of the input is reached.
  std::string deep(1'000'000, '[');
  auto r = parse(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

}  // namespace
}  // namespace tess::json
