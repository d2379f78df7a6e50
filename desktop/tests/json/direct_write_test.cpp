// The direct writer gives byte for byte what dumping the encoded document gives: escapes, UTF-8
// replacement, the digits of reals, nulls, skipped keys, nested lists and maps.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "database/learning_records.hpp"
#include "database/records.hpp"
#include "json/codec.hpp"

namespace tess::json::direct_write {
namespace {

// Has a member for each branch of the writer under comparison. The optional reals put nulls inside
// a list, and the map's keys go through string escaping too.
struct Sample {
  std::string text;
  std::optional<std::string> maybe;
  std::optional<std::string> hidden;
  double real = 0;
  std::int64_t big = 0;
  std::uint32_t small = 0;
  bool flag = false;
  std::vector<std::optional<double>> reals;
  std::map<std::string, std::int64_t> counts;
  std::tuple<std::string, double> pair;
};
constexpr auto record_spec(const Sample*) {
  return record<Sample>("Sample", "", field("text", &Sample::text), field("maybe", &Sample::maybe),
                        field("hidden", &Sample::hidden).skip_if_absent(), field("real", &Sample::real),
                        field("big", &Sample::big), field("small", &Sample::small), field("flag", &Sample::flag),
                        field("reals", &Sample::reals), field("counts", &Sample::counts), field("pair", &Sample::pair));
}

// Makes random samples from one engine that every draw advances. Adding, removing or reordering a
// draw therefore changes all the samples after it for the same seed.
class Random {
 public:
  explicit Random(unsigned seed) : rng_(seed) {}
  // The bound is included: upto(1) is a coin toss, and an index into a list needs upto(size - 1).
  std::size_t upto(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(rng_); }

  // Bytes of every kind a stored text may hold: plain, escaped, multi-byte, and broken UTF-8.
  std::string text() {
    // The zero byte is built with a count because the literal "\0" would convert to an empty
    // string.
    static const std::vector<std::string> pieces = {
        "a", "Z ", "\"", "\\", "/", "\b", "\f", "\n", "\r", "\t", std::string(1, '\0'), "\x01", "\x1f", "\x7f",
        "é", "ß", "€", "日本", "🧠", "\xef\xbf\xbd",
        "\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xc3", "\xe0\x80\x80", "\xe0\xa0", "\xed\xa0\x80", "\xf0\x8f\xbf\xbf",
        "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff", "\xe2\x82", "\xf0\x9f\xa7"};
    std::string t;
    // `n` is drawn once, before the loop. A draw in the condition would pick a new length on each
    // pass.
    for (std::size_t i = 0, n = upto(12); i < n; ++i) {
      // Broken pieces are rare in stored texts; most strings are valid.
      const std::size_t k = upto(pieces.size() - 1);
      // Pieces 0 to 19 are valid and those from 20 on are broken, so a piece added to the first
      // group must move this bound. A broken piece is kept one time in four.
      if (k >= 20 && upto(3) != 0) continue;
      t += pieces[k];
    }
    return t;
  }
  double real() {
    static const double special[] = {0.0, -0.0, 1.0, -1.5, 0.1, 1e15, 1e16, 1e-4, 1e-5, 123456789012345678.0,
                                     std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                     std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    // A third of the draws are special values. The next line takes half of the rest, which leaves
    // a third for arbitrary bit patterns, NaN and infinities among them.
    if (upto(2) == 0) return special[upto(std::size(special) - 1)];
    if (upto(1) == 0) return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
    return std::bit_cast<double>(std::uniform_int_distribution<std::uint64_t>()(rng_));
  }
  Sample sample() {
    Sample s;
    s.text = text();
    if (upto(1)) s.maybe = text();
    if (upto(1)) s.hidden = text();
    s.real = real();
    // With only the lower bound given, the upper one defaults to the type's maximum, so the whole
    // range is drawn.
    s.big = std::uniform_int_distribution<std::int64_t>(std::numeric_limits<std::int64_t>::min())(rng_);
    s.small = static_cast<std::uint32_t>(upto(std::numeric_limits<std::uint32_t>::max()));
    s.flag = upto(1) == 1;
    for (std::size_t i = 0, n = upto(4); i < n; ++i) s.reals.push_back(upto(3) ? std::optional<double>(real()) : std::nullopt);
    // A key drawn twice overwrites its first entry, so the map may end up with fewer than `n`.
    for (std::size_t i = 0, n = upto(3); i < n; ++i) s.counts[text()] = static_cast<std::int64_t>(upto(1000)) - 500;
    s.pair = {text(), real()};
    return s;
  }

 private:
  std::mt19937_64 rng_;
};

template <class T>
std::string dumped(const T& v) {
  // The reference side: builds the whole document, then dumps it, where write goes straight to
  // text.
  return dump(Codec<T>::encode(v));
}

TEST(DirectWrite, SameTextAsTheDocumentDumped) {
  Random r(7);
  for (int i = 0; i < 3000; ++i) {
    const Sample s = r.sample();
    // Comparing texts rather than values lets samples with NaN match, since NaN is unequal even to
    // itself.
    ASSERT_EQ(write(s), dumped(s)) << i;
  }
  std::vector<Sample> many;
  for (int i = 0; i < 50; ++i) many.push_back(r.sample());
  EXPECT_EQ(write(many), dumped(many));
  EXPECT_EQ(write(std::vector<Sample>{}), "[]");
}

TEST(DirectWrite, StoreRecordsAsTheCommandsReturnThem) {
  Random r(11);
  database::Note note;
  note.id = "n1";
  note.source_text = r.text() + "\"quoted\"\n" + r.text();
  note.title = std::nullopt;
  note.body_md = "# Title\n\n- a\\b";
  note.page = 3;
  database::BacklogItem item;
  item.material_id = "m";
  item.title = "Ünïcode \xf0\x9f\xa7\xa0";
  item.score = 0.123456789;
  item.reason = "You came back to this 2 times, last 3 days ago, and none of it is in review yet.";
  database::Flashcard card;
  card.prompt = "\t\x02";
  card.stability = 3.2602;
  // The minimum's magnitude does not fit in an int64, so a writer that simply negated it would
  // overflow.
  card.last_reviewed_at = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(write(std::vector<database::Note>(3, note)), dumped(std::vector<database::Note>(3, note)));
  EXPECT_EQ(write(item), dumped(item));
  EXPECT_EQ(write(card), dumped(card));
  EXPECT_EQ(write(std::optional<database::Flashcard>{}), "null");
}

}  // namespace
}  // namespace tess::json::direct_write
