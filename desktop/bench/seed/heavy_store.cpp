/*
 * Fills an empty store with years of synthetic reading by calling the database's own operations
 * with a hand-set clock. A seeder runs its stages in a fixed order: reading creates the sessions,
 * materials, paragraphs and cards and remembers their ids, and the reviews, notes, assessments and
 * final deletions draw on those ids. The stages share one random generator and one clock, so the
 * order of the draws shapes the data and each write is preceded by setting its time. The first
 * error ends the run and is passed up. A marker file written at the very end tells a finished
 * store from an interrupted one, so later calls can reuse it.
 */
#include "seed/heavy_store.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/clock.hpp"
#include "database/database.hpp"
#include "database/learning_store.hpp"
#include "database/notes.hpp"
#include "database/paragraphs.hpp"
#include "database/review_store.hpp"
#include "database/sessions.hpp"
#include "database/tables.hpp"
#include "text/simhash.hpp"

namespace tess::bench {

// Rounds each count and keeps it at 1 or more: at 0.1, 20,000 materials become 2,000, and at
// 0.0001, 5,000 assessments give 0.5, which rounds to 1. The floor matters because the seeder
// divides by the number of sessions and draws indexes below the number of materials. The days stay
// as they are, so a smaller store is a sparser one over the same period.
HeavyStoreSize HeavyStoreSize::scaled(double share) const {
  auto part = [&](std::int64_t n) { return std::max<std::int64_t>(1, std::llround(static_cast<double>(n) * share)); };
  HeavyStoreSize s = *this;
  s.materials = part(materials);
  s.sessions = part(sessions);
  s.paragraphs = part(paragraphs);
  s.cards = part(cards);
  s.recalls = part(recalls);
  s.notes = part(notes);
  s.assessments = part(assessments);
  return s;
}

namespace {

using database::Database;
constexpr std::int64_t kDay = config::kMsPerDay;
constexpr std::int64_t kMinute = 60'000;

// paragraph_text() draws from these evenly. The two words with letters outside ASCII bring
// multi-byte UTF-8 into the stored text.
constexpr std::array<const char*, 48> kWords{
    "memory",   "retrieval", "spacing",  "practice", "the",      "of",       "learning", "forgetting",
    "curve",    "interval",  "review",   "stability", "and",     "a",        "neural",   "network",
    "gradient", "descent",   "protein",  "folding",  "enzyme",   "catalysis", "theorem", "proof",
    "integral", "derivative", "empire",  "trade",    "river",    "delta",    "climate",  "carbon",
    "photon",   "quantum",   "field",    "language", "grammar",  "syntax",   "market",   "price",
    "is",       "in",        "which",    "because",  "however",  "therefore", "żółw",    "naïve"};

// Holds what the stages pass to one another: the ids made so far, the clock and the generator. An
// extra random draw anywhere shifts everything drawn after it, and so changes the rest of the
// store.
class Seeder {
 public:
  // clock_ starts from start_, and members are initialised in the order of their declaration, so
  // start_ has to stay declared before clock_.
  Seeder(Database db, const HeavyStoreSize& size, std::int64_t end_ms)
      : db_(std::move(db)), size_(size), end_(end_ms), start_(end_ms - size.days * kDay), clock_(start_) {}

  // reading() must come first, as it fills the lists the others pick from. tidying() comes last,
  // so that no earlier stage has to deal with a deleted paragraph or material.
  Status run() {
    if (auto s = reading(); !s) return s;
    if (auto s = reviews(); !s) return s;
    if (auto s = notes(); !s) return s;
    if (auto s = assessments(); !s) return s;
    if (auto s = tidying(); !s) return s;
    return {};
  }

 private:
  // A whole number from 0 to n - 1. The distribution includes both ends, hence the n - 1, and n
  // must be at least 1.
  std::int64_t below(std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  std::string paragraph_text() {
    std::string t;
    // Between 300 and 1,499 bytes; the loop ends with the word that reaches the target, so the
    // text runs slightly over.
    const std::int64_t target = 300 + below(1200);
    while (static_cast<std::int64_t>(t.size()) < target) {
      if (!t.empty()) t += ' ';
      t += kWords[static_cast<std::size_t>(below(kWords.size()))];
    }
    // The serial number makes each text different even if the same words were drawn.
    t += " (" + std::to_string(++serial_) + ").";
    return t;
  }

  void progress(const char* stage, std::int64_t done, std::int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // At most one line in five seconds, except that the last step of a stage is reported
    // regardless.
    if (done != total && now - last_report_ < std::chrono::seconds(5)) return;
    last_report_ = now;
    const double secs = std::chrono::duration<double>(now - began_).count();
    std::fprintf(stderr, "  %-11s %9lld / %-9lld (%.0f s)\n", stage, static_cast<long long>(done),
                 static_cast<long long>(total), secs);
  }

  // Sessions in time order, each reading one material (popular ones often), with its paragraphs
  // captured along it; after some sessions the learner turned the reading into cards.
  Status reading() {
    // An empty string marks a material that has not been created yet; the session that first reads
    // it fills in the id.
    materials_.assign(static_cast<std::size_t>(size_.materials), std::string());
    const double per_session = static_cast<double>(size_.paragraphs) / static_cast<double>(size_.sessions);
    const double cards_per_batch = 5.0;
    // Cards only ever come from three materials in five; the rest stays in the backlog.
    const double batch_chance = std::min(1.0, static_cast<double>(size_.cards) / cards_per_batch /
                                                  (static_cast<double>(size_.sessions) * 0.6));
    std::int64_t saved = 0, cards = 0;
    const std::int64_t span = size_.days * kDay;
    for (std::int64_t k = 0; k < size_.sessions; ++k) {
      // At full size 1,095 days over 50,000 sessions put the starts about 31.5 minutes apart.
      // Multiplying before dividing keeps the precision, and the product, about 4.7e15 at most,
      // fits easily in 64 bits.
      const std::int64_t begin = start_ + (k * span + below(span / size_.sessions)) / size_.sessions;
      const std::int64_t length = 2 * kMinute + below(58 * kMinute);
      // A skewed pick: the first materials are read far more often.
      const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
      // Squaring u pulls the pick towards the front: u = 0.5 gives index 5,000 of 20,000, so half
      // of these picks fall in the first quarter of the materials. The minimum keeps the index
      // within the list.
      const auto index = static_cast<std::size_t>(std::min<double>(static_cast<double>(size_.materials) - 1,
                                                                    std::floor(u * u * static_cast<double>(size_.materials))));
      // Every material is read at least once: the early sessions go through them in turn.
      const std::size_t m = k < size_.materials ? static_cast<std::size_t>(k) : index;
      clock_.set(begin);
      auto session = database::insert_session(db_, "firefox", "Reading " + std::to_string(m), clock_);
      if (!session) return fail(std::move(session.error()));
      sessions_.push_back({session->id, begin});
      if (materials_[m].empty()) {
        // Spreads the articles over 997 hosts: material 1,000 becomes article 1000 on site3. The
        // full number in the path keeps the keys distinct.
        const std::string key = "https://site" + std::to_string(m % 997) + ".example/article/" + std::to_string(m);
        auto material = database::find_or_create_material(db_, "web", "Article " + std::to_string(m), key, key, clock_);
        if (!material) return fail(std::move(material.error()));
        materials_[m] = material->id;
      }
      // The paragraphs left so far, over the sessions left, give this session's share.
      const std::int64_t left = size_.paragraphs - saved;
      const std::int64_t sessions_left = size_.sessions - k;
      // Half to one and a half times the average, so 10 to 30 paragraphs at full size.
      std::int64_t n = std::max<std::int64_t>(1, std::llround(per_session * (0.5 + std::uniform_real_distribution<double>()(rng_))));
      // Holds back one paragraph for each session still to come: with 5 left and 3 sessions to go,
      // this one may take at most 3. The last session takes whatever remains, so the total is
      // exact as long as there are at least as many paragraphs as sessions.
      n = std::min(n, std::max<std::int64_t>(1, left - (sessions_left - 1)));
      if (sessions_left == 1) n = std::max<std::int64_t>(1, left);
      for (std::int64_t i = 0; i < n; ++i) {
        // Spreads the captures evenly from the start: 5 paragraphs in 10 minutes fall at 0, 2, 4,
        // 6 and 8 minutes, all before the session's end is recorded.
        clock_.set(begin + length * i / n);
        database::NewParagraph p;
        p.session_id = session->id;
        p.material_id = materials_[m];
        p.page = std::nullopt;
        p.text = paragraph_text();
        p.hash = text::hex_fingerprint(p.text);
        p.lossy = false;
        auto stored = database::ParagraphsRepo::save(db_, p, clock_);
        if (!stored) return fail(std::move(stored.error()));
        // About one paragraph in a hundred is only noted here; tidying() deletes it near the end
        // of the period.
        if (chance(0.01)) deleted_paragraphs_.push_back(stored->id);
        ++saved;
      }
      clock_.set(begin + length);
      if (auto s = database::end_session(db_, session->id, clock_); !s) return s;
      // The chance is drawn only if the first two conditions hold. Since it is a matter of luck,
      // the cards can end up fewer than asked for, so reviews() works from the cards really made.
      if (m % 5 < 3 && cards < size_.cards && chance(batch_chance)) {
        std::vector<database::NewFlashcard> batch;
        for (int i = 0; i < 5 && cards < size_.cards; ++i, ++cards) {
          batch.push_back({"What does " + std::string(kWords[static_cast<std::size_t>(below(kWords.size()))]) +
                               " mean here (" + std::to_string(cards) + ")?",
                           paragraph_text().substr(0, 120), materials_[m]});
        }
        auto made = database::FlashcardsRepo::create(db_, batch, clock_);
        if (!made) return fail(std::move(made.error()));
        // Keeps the creation time the store returned, which is the earliest point from which
        // reviews() may place a review.
        for (const auto& c : *made) cards_.push_back({c.id, c.created_at});
      }
      progress("reading", k + 1, size_.sessions);
    }
    std::fprintf(stderr, "  %lld paragraphs, %zu cards\n", static_cast<long long>(saved), cards_.size());
    return {};
  }

  // Each card reviewed at times spread from its creation to the end, in order.
  Status reviews() {
    if (cards_.empty()) return {};
    // Ten reviews a card at full size. The division drops the remainder, which the last card
    // receives: 10 reviews over 3 cards become 3, 3 and 4. With more cards than reviews, the first
    // cards get one each and the loop stops when none are left.
    const std::int64_t per_card = std::max<std::int64_t>(1, size_.recalls / static_cast<std::int64_t>(cards_.size()));
    std::int64_t done = 0;
    std::vector<std::int64_t> times;
    for (std::size_t c = 0; c < cards_.size() && done < size_.recalls; ++c) {
      const auto& [id, created] = cards_[c];
      times.clear();
      const std::int64_t n = c + 1 == cards_.size() ? size_.recalls - done : std::min(per_card, size_.recalls - done);
      // From one minute after the card's creation up to the end. For a card made in the last
      // minute the range would be empty or negative, so it is raised to 1 and its reviews all fall
      // one minute after creation.
      for (std::int64_t i = 0; i < n; ++i) times.push_back(created + kMinute + below(std::max<std::int64_t>(1, end_ - created - kMinute)));
      // Each review updates the schedule that the previous one left, and FSRS reckons with the
      // time between them, so they have to be recorded from oldest to newest.
      std::sort(times.begin(), times.end());
      for (auto t : times) {
        clock_.set(t);
        // An even draw over the four FSRS grades, 1 to 4.
        const std::int64_t rating = 1 + below(4);
        auto r = database::FlashcardsRepo::record_recall(db_, id, rating, clock_);
        if (!r) return fail(std::move(r.error()));
        ++done;
      }
      progress("reviews", done, size_.recalls);
    }
    return {};
  }

  // Needs at least one session and a full list of materials. The session and the material are
  // drawn separately, so a note's session need not have read its material.
  Status notes() {
    std::vector<std::string> folders;
    for (int i = 0; i < 40; ++i) {
      auto f = database::NotesRepo::find_or_create_folder(db_, "Topic " + std::to_string(i));
      if (!f) return fail(std::move(f.error()));
      folders.push_back(f->id);
    }
    for (std::int64_t i = 0; i < size_.notes; ++i) {
      const auto& s = sessions_[static_cast<std::size_t>(below(static_cast<std::int64_t>(sessions_.size())))];
      // One minute after the session began, which lies within it because a session lasts at least
      // two minutes.
      clock_.set(s.second + kMinute);
      database::NewNote n;
      // Asks for 200 to 799 bytes; substr simply returns less when the paragraph is shorter.
      n.source_text = paragraph_text().substr(0, 200 + static_cast<std::size_t>(below(600)));
      n.material_id = materials_[static_cast<std::size_t>(below(size_.materials))];
      n.session_id = s.first;
      auto note = database::NotesRepo::insert_highlight(db_, n, clock_);
      if (!note) return fail(std::move(note.error()));
      if (chance(0.5)) {
        auto u = database::NotesRepo::update_note(db_, note->id, "Note " + std::to_string(i),
                                                  "## Summary\n\n" + paragraph_text() + "\n\n- " + paragraph_text());
        if (!u) return fail(std::move(u.error()));
      }
      // Drawn independently of the edit above, so edited and unedited notes alike can be filed;
      // the other two fifths are not moved to a folder.
      if (chance(0.6)) {
        auto m = database::NotesRepo::move_note(db_, note->id,
                                                folders[static_cast<std::size_t>(below(static_cast<std::int64_t>(folders.size())))]);
        if (!m) return fail(std::move(m.error()));
      }
      progress("notes", i + 1, size_.notes);
    }
    return {};
  }

  Status assessments() {
    for (std::int64_t i = 0; i < size_.assessments; ++i) {
      clock_.set(start_ + below(size_.days * kDay));
      // The text goes into this JSON unescaped, so a word with a quote or a backslash in kWords
      // would break the payload.
      const std::string payload = R"({"questions":[{"id":"q1","kind":"mcq","prompt":")" + paragraph_text().substr(0, 200) +
                                  R"(","options":["a","b","c","d"],"answer":"b"}]})";
      auto a = database::AssessmentsRepo::save(db_, materials_[static_cast<std::size_t>(below(size_.materials))], "quiz",
                                               payload, clock_);
      if (!a) return fail(std::move(a.error()));
      // Two attempts for each quiz, each a minute to just over a day after the previous step, with
      // a score from 0 up to 1.
      for (int k = 0; k < 2; ++k) {
        clock_.advance(kMinute + below(kDay));
        auto m = database::AssessmentsRepo::record_metric(db_, a->id, std::uniform_real_distribution<double>()(rng_),
                                                          R"({"summary":"fine","items":[]})", R"({"q1":"b"})", clock_);
        if (!m) return fail(std::move(m.error()));
      }
      progress("assessments", i + 1, size_.assessments);
    }
    return {};
  }

  // What a learner also does over the years: deletes a few captures and materials, sets some
  // readings aside for later.
  Status tidying() {
    clock_.set(end_ - kDay);
    for (const auto& id : deleted_paragraphs_) {
      if (auto s = database::soft_delete(db_, database::Table::ParagraphSnapshots, id); !s) return s;
    }
    // 200 deletions at full size and none below 100 materials. The same material can be drawn
    // twice, so NotFound is expected here and passed over, while other errors end the run.
    for (std::int64_t i = 0; i < size_.materials / 100; ++i) {
      const auto& id = materials_[static_cast<std::size_t>(below(size_.materials))];
      if (auto s = database::delete_material(db_, id); !s && s.error().kind() != ErrorKind::NotFound) return s;
    }
    for (std::int64_t i = 0; i < size_.materials / 40; ++i) {
      clock_.set(end_ - below(30 * kDay));
      const auto& id = materials_[static_cast<std::size_t>(below(size_.materials))];
      // A material deleted above is not there to set aside.
      if (auto s = database::backlog::defer(db_, id, clock_); !s && s.error().kind() != ErrorKind::NotFound) return s;
    }
    return {};
  }

  Database db_;
  HeavyStoreSize size_;
  std::int64_t end_, start_;
  config::ManualClock clock_;
  // The fixed seed repeats the same sequence on each run. The standard fixes the generator's
  // output but not that of the distributions, so another standard library may build a different
  // store from it.
  std::mt19937_64 rng_{2026};
  std::int64_t serial_ = 0;
  std::vector<std::string> materials_;
  // Each id with the start of its session in milliseconds; cards_ pairs ids with creation times in
  // the same way.
  std::vector<std::pair<std::string, std::int64_t>> sessions_;
  std::vector<std::pair<std::string, std::int64_t>> cards_;
  std::vector<std::string> deleted_paragraphs_;
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_report_{};
};

}  // namespace

Status seed_heavy_store(const std::filesystem::path& data_dir, const HeavyStoreSize& size, std::int64_t end_ms) {
  auto db = Database::open(data_dir);
  if (!db) return fail(std::move(db.error()));
  {
    // The inner block ends the seeder, and with it its own Database object, before the checkpoint
    // below.
    Seeder seeder(*db, size, end_ms);
    if (auto s = seeder.run(); !s) return s;
  }
  // Written out to the file proper, as a store that has been closed and opened again.
  auto c = db->conn();
  if (!c) return fail(std::move(c.error()));
  // The checkpoint moves the write-ahead log into the database file and empties the log, so the
  // file size that heavy_store() prints covers the whole store. ANALYZE collects the statistics
  // that SQLite's query planner uses.
  if (auto s = (*c)->execute_batch("PRAGMA wal_checkpoint(TRUNCATE); ANALYZE;"); !s) return s;
  return {};
}

// There are only three names, so shares of 0.1 and 0.5 both lead to "tenth" and to the same
// folder.
std::string heavy_store_name(double share) { return share >= 1.0 ? "full" : share >= 0.1 ? "tenth" : "sample"; }

Result<std::filesystem::path> heavy_store(const std::filesystem::path& root, double share) {
  const auto dir = root / heavy_store_name(share);
  // Only the marker counts. A folder without it is left from a run that did not finish, and is
  // cleared and seeded anew.
  if (std::filesystem::exists(dir / "seeded")) return dir;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(AppError::internal(ec.message()));
  std::fprintf(stderr, "seeding the heavy store at %.0f %% in %s\n", share * 100, dir.c_str());
  const auto began = std::chrono::steady_clock::now();
  // The period ends at the moment of seeding. A store that is reused keeps its old dates, so its
  // last day moves further into the past.
  if (auto s = seed_heavy_store(dir, HeavyStoreSize{}.scaled(share), config::now_ms()); !s) return fail(s.error());
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::fprintf(stderr, "seeded in %.0f s: %.0f MB\n", secs,
               static_cast<double>(std::filesystem::file_size(dir / database::kDatabaseFileName)) / 1e6);
  // Written after everything else has succeeded, since its presence declares the store complete.
  // The seconds inside are not read back here.
  std::ofstream(dir / "seeded") << secs << "\n";
  return dir;
}

}  // namespace tess::bench
