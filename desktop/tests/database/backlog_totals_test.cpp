// The per-material totals the backlog reads, against today's grouped pass over every paragraph,
// after random mixes of the writes that change them: captures (new, repeated, corrected,
// tombstoned), session ends, material finds, renames and deletions, card batches, and the plain
// UPDATE and INSERT statements of sync's pull (cards, sessions and materials tombstoned or
// revived, materials changed or arriving after their paragraphs, paragraphs moved or arriving from
// another device, sessions and materials removed outright); and the learner's answers about the
// materials marked for the listing's prune as that prune defines it.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "database/learning_store.hpp"
#include "database/paragraphs.hpp"
#include "database/review_store.hpp"
#include "database/sessions.hpp"
#include "database/tables.hpp"
#include "json/codec.hpp"
#include "support/store_fixture.hpp"
#include "todays_queries.hpp"

namespace tess::database::totals_test {
namespace {

using test_support::kNoon;

// Every row of a query as text, NULL as "null", columns separated by "|".
std::vector<std::string> rows_text(Connection& conn, std::string_view sql) {
  std::vector<std::string> out;
  auto s = conn.for_each(sql, [&](const Row& r) -> Result<bool> {
    std::string line;
    for (int i = 0; i < r.column_count(); ++i) {
      if (i) line += '|';
      line += r.type(i) == ColumnType::Null ? std::string("null") : std::string(r.text(i));
    }
    out.push_back(std::move(line));
    return true;
  });
  EXPECT_TRUE(s.has_value()) << s.error().debug();
  return out;
}

// The totals as they would be computed afresh from the rows.
constexpr std::string_view kTotalsAfresh = R"sql(
SELECT ids.id, COALESCE(p.n, 0), COALESCE(p.chars, 0), COALESCE(p.sessions, 0), p.first_at, p.last_at,
       COALESCE(p.read_ms, 0), COALESCE(c.n, 0)
FROM (SELECT material_id AS id FROM paragraph_snapshots WHERE deleted = 0 AND material_id IS NOT NULL
      UNION SELECT material_id FROM flashcards WHERE deleted = 0 AND material_id IS NOT NULL) ids
LEFT JOIN (SELECT material_id, SUM(n) AS n, SUM(chars) AS chars, COUNT(*) AS sessions, MIN(first_at) AS first_at,
                  MAX(last_at) AS last_at, SUM(dur) AS read_ms
             FROM (SELECT material_id, session_id, COUNT(*) AS n, SUM(LENGTH(text)) AS chars,
                          MIN(captured_at) AS first_at, MAX(captured_at) AS last_at,
                          COALESCE((SELECT MAX(0, COALESCE(s.ended_at, s.started_at) - s.started_at) FROM sessions s
                                     WHERE s.id = session_id AND s.deleted = 0), 0) AS dur
                     FROM paragraph_snapshots WHERE deleted = 0 AND material_id IS NOT NULL
                    GROUP BY material_id, session_id)
            GROUP BY material_id) p ON p.material_id = ids.id
LEFT JOIN (SELECT material_id, COUNT(*) AS n FROM flashcards WHERE deleted = 0 AND material_id IS NOT NULL
            GROUP BY material_id) c ON c.material_id = ids.id
ORDER BY ids.id
)sql";
constexpr std::string_view kTotalsKept =
    "SELECT material_id, paragraph_count, captured_chars, session_count, first_read_at, last_read_at, read_ms, "
    "card_count FROM material_totals WHERE paragraph_count <> 0 OR card_count <> 0 ORDER BY material_id";
// Whether each material with totals is live, and what the listing shows of it, kept beside the
// totals and as the materials table says.
constexpr std::string_view kListingKept =
    "SELECT material_id, live, CASE WHEN live = 1 THEN title END, CASE WHEN live = 1 THEN kind END, "
    "CASE WHEN live = 1 THEN source END FROM material_totals ORDER BY material_id";
constexpr std::string_view kListingAfresh =
    "SELECT t.material_id, COALESCE(m.deleted = 0, 0), CASE WHEN m.deleted = 0 THEN m.title END, "
    "CASE WHEN m.deleted = 0 THEN m.kind END, CASE WHEN m.deleted = 0 THEN m.source END "
    "FROM material_totals t LEFT JOIN materials m ON m.id = t.material_id ORDER BY t.material_id";

class BacklogTotals : public test_support::StoreTest {
 protected:
  std::mt19937 rng_;
  std::vector<std::string> sessions_, materials_, paragraphs_, cards_;
  int serial_ = 0;
  std::size_t most_listed_ = 0;

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <class V>
  const std::string& any(const V& v) {
    return v[pick(v.size())];
  }
  // Times spread over a month around noon, some before it.
  void move_clock() {
    clock_.set(kNoon + std::uniform_int_distribution<std::int64_t>(-15, 15)(rng_) * config::kMsPerDay +
               std::uniform_int_distribution<std::int64_t>(0, 86'400'000)(rng_));
  }
  std::string text() {
    static const char* words[] = {"spaced ", "recall ", "żółw ", "日本 ", "memory ", "🧠 "};
    std::string t;
    const std::size_t n = pick(60);
    for (std::size_t i = 0; i < n; ++i) t += words[pick(6)];
    return t;
  }
  std::string id(const char* prefix) { return prefix + std::to_string(++serial_); }

  void step() {
    move_clock();
    switch (pick(17)) {
      case 0:
      case 1: {
        auto s = insert_session(db(), "app", "title", clock_);
        ASSERT_TRUE(s.has_value()) << s.error().debug();
        sessions_.push_back(s->id);
        break;
      }
      case 2:
        if (!sessions_.empty()) {
          ASSERT_TRUE(end_session(db(), any(sessions_), clock_).has_value());
        }
        break;
      case 3:
      case 4:
      case 5:
      case 6: {
        if (sessions_.empty()) break;
        NewParagraph p;
        p.session_id = any(sessions_);
        if (!materials_.empty() && !chance(0.1)) p.material_id = any(materials_);
        p.text = text();
        // Now and then the same paragraph again: the store keeps the first.
        p.hash = chance(0.15) ? "h-repeat-" + std::to_string(pick(3)) : id("h");
        p.lossy = chance(0.2);
        auto saved = ParagraphsRepo::save(db(), p, clock_);
        if (!saved) {
          // A capture into a session or material removed meanwhile is refused, and counts nothing.
          ASSERT_EQ(saved.error().kind(), ErrorKind::NotFound) << saved.error().debug();
          break;
        }
        paragraphs_.push_back(saved->id);
        break;
      }
      case 7:
        if (!paragraphs_.empty()) (void)ParagraphsRepo::update_text(db(), any(paragraphs_), "corrected " + text());
        break;
      case 8:
        // A paragraph whose session was removed is gone: NotFound.
        if (!paragraphs_.empty()) (void)soft_delete(db(), Table::ParagraphSnapshots, any(paragraphs_));
        break;
      case 9: {
        auto m = find_or_create_material(db(), "web", "M", std::nullopt, "key-" + std::to_string(pick(12)), clock_);
        ASSERT_TRUE(m.has_value()) << m.error().debug();
        materials_.push_back(m->id);
        break;
      }
      case 10:
        if (!materials_.empty() && chance(0.3)) (void)delete_material(db(), any(materials_));
        if (!materials_.empty()) (void)rename_material(db(), any(materials_), "Renamed");
        break;
      case 11: {
        std::vector<NewFlashcard> batch;
        for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) {
          batch.push_back({"q", "a", materials_.empty() || chance(0.2) ? std::nullopt
                                                                        : std::optional<std::string>(any(materials_))});
        }
        auto made = FlashcardsRepo::create(db(), batch, clock_);
        if (!made) {
          // Cards for a material deleted meanwhile are refused, all of the batch.
          ASSERT_EQ(made.error().kind(), ErrorKind::NotFound) << made.error().debug();
          break;
        }
        for (const auto& c : *made) cards_.push_back(c.id);
        break;
      }
      case 12:  // sync: a card tombstoned or revived, or moved to another material
        if (!cards_.empty()) {
          sql("UPDATE flashcards SET deleted = " + std::string(chance(0.6) ? "1" : "0") +
              (materials_.empty() || chance(0.5) ? "" : ", material_id = '" + any(materials_) + "'") +
              ", dirty = 0 WHERE id = '" + any(cards_) + "'");
        }
        break;
      case 13:  // sync: a session tombstoned or revived, its times changed
        if (!sessions_.empty()) {
          sql("UPDATE sessions SET deleted = " + std::string(chance(0.5) ? "1" : "0") +
              ", started_at = started_at - " + std::to_string(pick(5) * 60'000) + ", dirty = 0 WHERE id = '" +
              any(sessions_) + "'");
        }
        break;
      case 14:  // sync: a paragraph from another device, or one moved to another material or session
        if (!sessions_.empty() && !materials_.empty()) {
          if (chance(0.5) || paragraphs_.empty()) {
            const std::string pid = id("pulled-");
            sql("INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, updated_at, "
                "deleted, dirty) SELECT '" + pid + "', '" + any(sessions_) + "', '" + any(materials_) + "', '" +
                text() + "', 'x', " + std::to_string(clock_.now_ms()) + ", 1, " + (chance(0.2) ? "1" : "0") +
                ", 0 WHERE NOT EXISTS (SELECT 1 FROM paragraph_snapshots WHERE id = '" + pid + "')");
            paragraphs_.push_back(pid);
          } else {
            sql("UPDATE paragraph_snapshots SET material_id = '" + any(materials_) + "', session_id = '" +
                any(sessions_) + "', captured_at = " + std::to_string(clock_.now_ms()) + ", dirty = 0 WHERE id = '" +
                any(paragraphs_) + "'");
          }
        }
        break;
      case 15:  // a session removed outright takes its paragraphs with it
        if (!sessions_.empty() && chance(0.3)) {
          const auto at = pick(sessions_.size());
          sql("DELETE FROM sessions WHERE id = '" + sessions_[at] + "'");
          sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (!materials_.empty()) {
          const std::string& m = any(materials_);
          auto deferred = backlog::defer(db(), m, clock_);  // NotFound once deleted
          ASSERT_TRUE(deferred || deferred.error().kind() == ErrorKind::NotFound) << deferred.error().debug();
          // A nudge writes its row whatever the material's state.
          ASSERT_TRUE(record_backlog_nudge(db(), m, clock_).has_value());
        }
        break;
      case 16:  // sync: a material tombstoned, revived or changed, arriving after its paragraphs, or removed
        if (!materials_.empty()) {
          const std::string& m = any(materials_);
          switch (pick(4)) {
            case 0:
              sql("UPDATE materials SET deleted = " + std::string(chance(0.5) ? "1" : "0") + ", dirty = 0 WHERE id = '" +
                  m + "'");
              break;
            case 1:
              sql("UPDATE materials SET title = " + std::string(chance(0.3) ? "NULL" : "'Pulled " + id("t") + "'") +
                  ", kind = '" + (chance(0.5) ? "book" : "web") + "', source = '" + (chance(0.5) ? "hardcopy" : "system") +
                  "', dirty = 0 WHERE id = '" + m + "'");
              break;
            case 2:
              sql("DELETE FROM materials WHERE id = '" + m + "'");
              break;
            case 3:
              // The material another device captured arrives once its paragraphs are here.
              if (!sessions_.empty()) {
                const std::string mid = id("pulled-m");
                sql("INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, "
                    "updated_at, dirty) VALUES ('" + id("pp") + "', '" + any(sessions_) + "', '" + mid + "', '" +
                    text() + "', 'x', " + std::to_string(clock_.now_ms()) + ", 1, 0)");
                sql("INSERT INTO materials (id, kind, title, created_at, updated_at, deleted, dirty) VALUES ('" + mid +
                    "', 'web', 'From elsewhere', 1, 1, " + (chance(0.2) ? "1" : "0") + ", 0)");
                materials_.push_back(mid);
              }
              break;
          }
        }
        break;
    }
  }

  void expect_todays_answers(const std::string& where) {
    auto c = db().conn();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(rows_text(**c, kTotalsKept), rows_text(**c, kTotalsAfresh)) << where;
    EXPECT_EQ(rows_text(**c, kListingKept), rows_text(**c, kListingAfresh)) << where;
    // The prune marks name the rows the prune drops, and the listing leaves the others.
    const auto dropped = reference::prunable(**c);
    EXPECT_EQ(reference::marked_prunable(**c), dropped) << where;
    auto left = reference::answered(**c);
    std::erase_if(left, [&](const std::string& id) { return std::ranges::count(dropped, id) > 0; });
    clock_.set(kNoon + 20 * config::kMsPerDay);
    const auto kept = backlog::list(db(), kMaxListLimit, clock_);
    ASSERT_TRUE(kept.has_value()) << kept.error().debug();
    EXPECT_EQ(reference::answered(**c), left) << where;
    EXPECT_EQ(json::write(*kept), json::write(reference::backlog(**c, kMaxListLimit, clock_.now_ms()))) << where;
    EXPECT_EQ(backlog::count(db()).value(), reference::backlog_count(**c)) << where;
    most_listed_ = std::max(most_listed_, kept->size());
    EXPECT_EQ(json::write(backlog::list(db(), 3, clock_).value()),
              json::write(reference::backlog(**c, 3, clock_.now_ms())))
        << where;
  }
};

TEST_F(BacklogTotals, KeptTotalsGiveTodaysBacklogAfterRandomWrites) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    rng_.seed(seed);
    for (int i = 0; i < 400; ++i) {
      ASSERT_NO_FATAL_FAILURE(step());
      if (i % 50 == 49) {
        ASSERT_NO_FATAL_FAILURE(expect_todays_answers("seed " + std::to_string(seed) + " step " + std::to_string(i)));
      }
    }
  }
  // The mix reached the backlog, and took materials out of it again with cards.
  EXPECT_GE(most_listed_, 3u);
  EXPECT_GT(scalar("SELECT COUNT(*) FROM material_totals WHERE card_count > 0"), 0);
}

TEST_F(BacklogTotals, ThresholdAndTiesFollowTodaysRows) {
  // Two materials with the same figures score the same: they keep material id order.
  sql("INSERT INTO sessions (id, started_at, ended_at, updated_at) VALUES ('s', 1000, 61000, 0);"
      "INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('b', 'web', 0, 0), ('a', 'web', 0, 0), "
      "('c', 'web', 0, 0);"
      "INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, updated_at) VALUES "
      "('p1', 's', 'a', printf('%.399c', 'x'), 'h1', 5000, 0), ('p2', 's', 'b', printf('%.399c', 'x'), 'h2', 5000, 0),"
      "('p3', 's', 'c', printf('%.398c', 'x'), 'h3', 5000, 0), ('p4', 's', 'a', 'y', 'h4', 5000, 0),"
      "('p5', 's', 'b', 'é', 'h5', 5000, 0), ('p6', 's', 'c', 'z', 'h6', 5000, 0);");
  auto c = db().conn();
  ASSERT_TRUE(c.has_value());
  clock_.set(3 * config::kMsPerDay);
  const auto items = backlog::list(db(), kMaxListLimit, clock_).value();
  ASSERT_EQ(items.size(), 2u);  // 'c' holds 399 characters
  EXPECT_EQ(items[0].material_id, "a");
  EXPECT_EQ(items[1].material_id, "b");
  EXPECT_EQ(items[1].captured_chars, 400);  // characters, not bytes
  EXPECT_EQ(items[0].read_ms, 60'000);
  EXPECT_EQ(json::write(items), json::write(reference::backlog(**c, kMaxListLimit, clock_.now_ms())));
}

}  // namespace
}  // namespace tess::database::totals_test
