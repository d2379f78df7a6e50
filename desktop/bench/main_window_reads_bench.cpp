// Every read the main window's tabs make, with the arguments the pages send, through the command
// dispatcher over the heavy learner's store at a tenth and at full size; each alternated, round
// by round, with the same rows read by a bare SQLite statement (prepared once, every column of
// every row touched), and reported as the two medians and their ratio (read/...). The three long
// lists at 1 to 2,000 rows give the reply's time per 100 KB (per_100kB/...): what the dispatcher
// adds to the statement, and, in a build with the desktop shell, what the shell adds before the
// page has the reply (the bridge's text and the web channel's message). Also a paragraph save at
// full size next to one into an empty store, and the wipe of a copy of the full store with a
// paragraph save arriving while it runs. $TESSARINE_BENCH_ROUNDS sets the rounds (21).
//
// The stores are seeded on first use (bench/seed/) under $TESSARINE_HEAVY_STORES, else the
// temporary folder's "tessarine-heavy-stores"; $TESSARINE_HEAVY_SHARES picks the sizes
// ("0.1,1" by default).
//
// The reads, from src/pages/main/ and src/lib/:
//   Home          db_get_due_flashcards {200}, db_get_all_flashcards {2000}, db_get_recent_recalls {5000},
//                 db_get_materials {1000}, db_count_sessions, db_get_streak, db_backlog_list {20}
//   Flashcards    db_get_due_flashcards {200}, db_get_all_flashcards {2000} (the badge: the same due read)
//   Materials     db_get_materials {500}, db_get_material_paragraphs {id, 2000}, db_get_material_document {id}
//   Assessments   db_get_assessments {50}, db_get_assessment_metrics {200}, db_get_materials {1000}
//   Notes         db_get_note_folders, db_get_notes {null, 1000}
//   Suggestions   db_get_recommendations {20}, db_get_materials {200}
//   Reflection    db_get_recent_sessions {2000}, db_get_recent_recalls {5000}, db_get_assessment_metrics {500},
//                 db_get_reflection {weekly, start}, db_get_recent_reflections {weekly, 24}
//   Analytics     db_get_all_flashcards {2000}, db_get_recent_recalls {5000}, db_get_materials {null},
//                 db_get_fsrs_params; the knowledge map db_get_notes {null, 1000}, db_get_note_folders,
//                 db_get_concept_links {1000}, db_get_materials {500}; the KWL view db_get_kwl {id}
// and db_backlog_count, which Home no longer asks for.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/memory_policy.hpp"
#include "config/clock.hpp"
#include "contract/dispatch.hpp"
#include "database/database.hpp"
#include "database/learning_store.hpp"
#include "database/paragraphs.hpp"
#include "database/records.hpp"
#include "database/sessions.hpp"
#include "database/wipe.hpp"
#include "platform/opener/opener.hpp"
#include "paired_timing.hpp"
#include "seed/heavy_store.hpp"
// The statements the store used before (shared with its tests).
#include "database/todays_queries.hpp"

#if defined(TESSARINE_BENCH_WITH_SHELL)
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "shell/channel_text.hpp"
#endif

namespace {

namespace db = tess::database;
using tess::json::Json;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "benchmark set-up failed: %s\n", what.c_str());
  std::abort();
}

std::filesystem::path stores_root() {
  if (const char* r = std::getenv("TESSARINE_HEAVY_STORES"); r != nullptr && *r != '\0') return r;
  return std::filesystem::temp_directory_path() / "tessarine-heavy-stores";
}

std::vector<double> shares() {
  std::vector<double> out;
  const char* s = std::getenv("TESSARINE_HEAVY_SHARES");
  std::stringstream in(s != nullptr && *s != '\0' ? s : "0.1,1");
  for (std::string part; std::getline(in, part, ',');) out.push_back(std::stod(part));
  return out;
}

// A bound value of a bare statement.
using Value = std::variant<std::int64_t, std::string>;

// One seeded store, opened through the store and bare.
struct Heavy {
  std::filesystem::path dir;
  std::optional<db::Database> store;
  tess::contract::ManagedState state;
  tess::platform::opener::RecordingOpener opener;
  sqlite3* bare = nullptr;
  std::string big_material;  // the material with the most live paragraphs
  std::int64_t week_start = 0;

  explicit Heavy(double share) {
    auto d = tess::bench::heavy_store(stores_root(), share);
    if (!d) die(d.error().fmt());
    dir = *d;
    auto opened = db::Database::open(dir);
    if (!opened) die(opened.error().fmt());
    store.emplace(std::move(*opened));
    state.manage(*store);
    state.manage<tess::platform::opener::Opener>(opener);
    if (sqlite3_open_v2((dir / db::kDatabaseFileName).c_str(), &bare, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      die("bare open");
    big_material = store
                       ->query_row("SELECT t.material_id FROM material_totals t JOIN materials m ON m.id = "
                                   "t.material_id WHERE m.content_hash NOT LIKE 'bench:%' "
                                   "ORDER BY t.paragraph_count DESC LIMIT 1",
                                   db::column<std::string>)
                       .value_or("");
    week_start = (tess::config::now_ms() / tess::config::kMsPerDay - 7) * tess::config::kMsPerDay;
  }
  ~Heavy() { sqlite3_close_v2(bare); }

  static Heavy& at(double share) {
    static std::map<double, std::unique_ptr<Heavy>> open;
    auto& h = open[share];
    if (!h) h = std::make_unique<Heavy>(share);
    return *h;
  }

  // The command through the dispatcher, as a page's call reaches it.
  tess::contract::Reply reply(const std::string& command, const Json& payload) {
    std::optional<tess::contract::Reply> out;
    tess::contract::CommandRequest request{
        command, tess::contract::Payload(payload),
        tess::contract::Responder(command, [&](tess::contract::Reply r) { out = std::move(r); })};
    tess::contract::InlineExecutor tasks;
    if (!tess::contract::dispatch_command(std::move(request), state, tasks) || !out || !out->ok) die(command + " failed");
    return std::move(*out);
  }

  // The statement on the bare connection: every column of every row read.
  std::int64_t bare_rows(sqlite3_stmt* stmt, const std::vector<Value>& binds) {
    sqlite3_reset(stmt);
    for (std::size_t i = 0; i < binds.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      if (const auto* n = std::get_if<std::int64_t>(&binds[i])) sqlite3_bind_int64(stmt, at, *n);
      else {
        const auto& t = std::get<std::string>(binds[i]);
        sqlite3_bind_text(stmt, at, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
      }
    }
    std::int64_t rows = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER: bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, c) & 1); break;
          case SQLITE_FLOAT: bytes += sqlite3_column_double(stmt, c) > 0; break;
          case SQLITE_TEXT:
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
            break;
          default: break;
        }
      }
    }
    benchmark::DoNotOptimize(bytes);
    return rows;
  }

  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(bare, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK)
      die(std::string("prepare: ") + sqlite3_errmsg(bare) + ": " + sql);
    return stmt;
  }
};

struct Read {
  std::string name;     // command and arguments, as in the report
  std::string command;
  Json (*payload)(Heavy&);
  std::string sql;      // the same rows for the bare statement; empty: the streak's seeks
  std::vector<Value> (*binds)(Heavy&);
};

template <class T>
std::string listing(const std::string& rest) {
  return "SELECT " + db::select_list<T>() + " FROM " + rest;
}

std::vector<Read> reads() {
  auto none = [](Heavy&) { return std::vector<Value>{}; };
  return {
      {"db_get_due_flashcards {200}", "db_get_due_flashcards", [](Heavy&) { return Json{{"limit", 200}}; },
       listing<db::Flashcard>("flashcards WHERE deleted = 0 AND due_at <= ?1 ORDER BY due_at ASC LIMIT 200"),
       [](Heavy&) { return std::vector<Value>{tess::config::now_ms()}; }},
      {"db_get_all_flashcards {2000}", "db_get_all_flashcards", [](Heavy&) { return Json{{"limit", 2000}}; },
       listing<db::Flashcard>("flashcards WHERE deleted = 0 ORDER BY created_at DESC LIMIT 2000"), none},
      {"db_get_recent_recalls {5000}", "db_get_recent_recalls", [](Heavy&) { return Json{{"limit", 5000}}; },
       listing<db::Recall>("recalls WHERE deleted = 0 ORDER BY reviewed_at DESC LIMIT 5000"), none},
      {"db_get_materials {1000}", "db_get_materials", [](Heavy&) { return Json{{"limit", 1000}}; },
       listing<db::Material>("materials WHERE deleted = 0 ORDER BY updated_at DESC LIMIT 1000"), none},
      {"db_get_materials {500}", "db_get_materials", [](Heavy&) { return Json{{"limit", 500}}; },
       listing<db::Material>("materials WHERE deleted = 0 ORDER BY updated_at DESC LIMIT 500"), none},
      {"db_get_materials {null}", "db_get_materials", [](Heavy&) { return Json{{"limit", nullptr}}; },
       listing<db::Material>("materials WHERE deleted = 0 ORDER BY updated_at DESC LIMIT 200"), none},
      {"db_count_sessions", "db_count_sessions", [](Heavy&) { return Json::object(); },
       "SELECT COUNT(*) FROM sessions WHERE deleted = 0", none},
      {"db_get_streak", "db_get_streak", [](Heavy&) { return Json::object(); }, "", none},
      {"db_backlog_list {20}", "db_backlog_list", [](Heavy&) { return Json{{"limit", 20}}; },
       std::string(db::backlog::BACKLOG_SQL), [](Heavy&) { return std::vector<Value>{std::int64_t{400}}; }},
      {"db_backlog_count", "db_backlog_count", [](Heavy&) { return Json::object(); },
       std::string(db::backlog::BACKLOG_COUNT_SQL), [](Heavy&) { return std::vector<Value>{std::int64_t{400}}; }},
      {"db_get_material_paragraphs {id, 2000}", "db_get_material_paragraphs",
       [](Heavy& h) { return Json{{"materialId", h.big_material}, {"limit", 2000}}; },
       listing<db::ParagraphSnapshot>(
           "paragraph_snapshots WHERE material_id = ?1 AND deleted = 0 ORDER BY page ASC, captured_at ASC LIMIT 2000"),
       [](Heavy& h) { return std::vector<Value>{h.big_material}; }},
      {"db_get_material_document {id}", "db_get_material_document",
       [](Heavy& h) { return Json{{"materialId", h.big_material}}; },
       listing<db::MaterialDocumentRow>("material_documents WHERE material_id = ?1 AND deleted = 0"),
       [](Heavy& h) { return std::vector<Value>{h.big_material}; }},
      {"db_get_kwl {id}", "db_get_kwl", [](Heavy& h) { return Json{{"materialId", h.big_material}}; },
       listing<db::KwlChartRow>("kwl_charts WHERE material_id = ?1 AND deleted = 0"),
       [](Heavy& h) { return std::vector<Value>{h.big_material}; }},
      {"db_get_assessments {50}", "db_get_assessments", [](Heavy&) { return Json{{"limit", 50}}; },
       listing<db::Assessment>("assessments WHERE deleted = 0 ORDER BY created_at DESC LIMIT 50"), none},
      {"db_get_assessment_metrics {200}", "db_get_assessment_metrics", [](Heavy&) { return Json{{"limit", 200}}; },
       listing<db::AssessmentMetric>("assessment_metrics WHERE deleted = 0 ORDER BY completed_at DESC LIMIT 200"), none},
      {"db_get_assessment_metrics {500}", "db_get_assessment_metrics", [](Heavy&) { return Json{{"limit", 500}}; },
       listing<db::AssessmentMetric>("assessment_metrics WHERE deleted = 0 ORDER BY completed_at DESC LIMIT 500"), none},
      {"db_get_note_folders", "db_get_note_folders", [](Heavy&) { return Json::object(); },
       listing<db::NoteFolder>("note_folders WHERE deleted = 0 ORDER BY name COLLATE NOCASE ASC"), none},
      {"db_get_notes {null, 1000}", "db_get_notes", [](Heavy&) { return Json{{"folderId", nullptr}, {"limit", 1000}}; },
       listing<db::Note>("notes WHERE deleted = 0 ORDER BY created_at DESC LIMIT 1000"), none},
      {"db_get_recommendations {20}", "db_get_recommendations", [](Heavy&) { return Json{{"limit", 20}}; },
       listing<db::Recommendation>("recommendations WHERE deleted = 0 AND dismissed = 0 ORDER BY created_at DESC LIMIT 20"),
       none},
      {"db_get_recent_sessions {2000}", "db_get_recent_sessions", [](Heavy&) { return Json{{"limit", 2000}}; },
       listing<db::Session>("sessions WHERE deleted = 0 ORDER BY started_at DESC LIMIT 500"), none},
      {"db_get_reflection {weekly, start}", "db_get_reflection",
       [](Heavy& h) { return Json{{"period", "weekly"}, {"rangeStart", h.week_start}}; },
       listing<db::LearnerReflectionRow>("learner_reflections WHERE id = ?1 AND deleted = 0"),
       [](Heavy& h) { return std::vector<Value>{"weekly-" + std::to_string(h.week_start)}; }},
      {"db_get_recent_reflections {weekly, 24}", "db_get_recent_reflections",
       [](Heavy&) { return Json{{"period", "weekly"}, {"limit", 24}}; },
       listing<db::LearnerReflectionRow>(
           "learner_reflections WHERE period = ?1 AND deleted = 0 ORDER BY range_start DESC LIMIT 24"),
       [](Heavy&) { return std::vector<Value>{std::string("weekly")}; }},
      {"db_get_fsrs_params", "db_get_fsrs_params", [](Heavy&) { return Json::object(); },
       "SELECT weights_json, desired_retention, fitted_at, review_count, log_loss, rmse, updated_at FROM fsrs_params "
       "WHERE id = 'local' AND deleted = 0",
       none},
      {"db_get_concept_links {1000}", "db_get_concept_links", [](Heavy&) { return Json{{"limit", 1000}}; },
       listing<db::ConceptLink>("concept_links WHERE deleted = 0 ORDER BY weight DESC LIMIT 1000"), none},
  };
}

// The streak's seeks on the bare connection: the newest live session and review at or before a
// bound, then the bound below that day.
std::int64_t bare_streak(Heavy& h) {
  static thread_local sqlite3_stmt* s = nullptr;
  static thread_local sqlite3_stmt* r = nullptr;
  if (s == nullptr) {
    s = h.prepare("SELECT CAST(started_at / 86400000 AS INTEGER) FROM sessions WHERE deleted = 0 AND started_at <= ?1 "
                  "ORDER BY started_at DESC LIMIT 1");
    r = h.prepare("SELECT CAST(reviewed_at / 86400000 AS INTEGER) FROM recalls WHERE deleted = 0 AND reviewed_at <= ?1 "
                  "ORDER BY reviewed_at DESC LIMIT 1");
  }
  auto newest = [&](sqlite3_stmt* stmt, std::int64_t bound) -> std::optional<std::int64_t> {
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, bound);
    if (sqlite3_step(stmt) != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(stmt, 0);
  };
  std::int64_t bound = std::numeric_limits<std::int64_t>::max(), days = 0;
  std::optional<std::int64_t> a = newest(s, bound), b = newest(r, bound);
  while (a || b) {
    const std::int64_t day = std::max(a.value_or(INT64_MIN), b.value_or(INT64_MIN));
    ++days;
    bound = day * tess::config::kMsPerDay - 1;
    if (a == day) a = newest(s, bound);
    if (b == day) b = newest(r, bound);
  }
  return days;
}

// The same rows as the store read them before its list indexes and backlog totals: each list's
// table scanned and sorted, the backlog grouped from every live paragraph, the streak's union.
struct Before {
  std::string name;
  std::string sql;
  std::vector<Value> binds;
};

std::vector<Before> befores() {
  const std::string backlog(tess::database::reference::kBacklogSql);
  return {
      {"db_get_all_flashcards {2000}",
       listing<db::Flashcard>("flashcards NOT INDEXED WHERE deleted = 0 ORDER BY created_at DESC LIMIT 2000"), {}},
      {"db_get_recent_recalls {5000}",
       listing<db::Recall>("recalls NOT INDEXED WHERE deleted = 0 ORDER BY reviewed_at DESC LIMIT 5000"), {}},
      {"db_get_materials {1000}",
       listing<db::Material>("materials NOT INDEXED WHERE deleted = 0 ORDER BY updated_at DESC LIMIT 1000"), {}},
      {"db_get_assessments {50}",
       listing<db::Assessment>("assessments NOT INDEXED WHERE deleted = 0 ORDER BY created_at DESC LIMIT 50"), {}},
      {"db_get_assessment_metrics {500}",
       listing<db::AssessmentMetric>(
           "assessment_metrics NOT INDEXED WHERE deleted = 0 ORDER BY completed_at DESC LIMIT 500"),
       {}},
      {"db_get_streak", std::string(tess::database::reference::kActivityDaysSql), {}},
      {"db_backlog_list {20}", backlog, {std::int64_t{400}}},
      // The prune before each listing as it looked up every row's material and cards.
      {"db_backlog_list {20}: the prune", std::string(tess::database::reference::kPruneEveryRowSql), {}},
      {"db_backlog_count", "SELECT COUNT(*) FROM (" + backlog + ")", {std::int64_t{400}}},
  };
}

#if defined(TESSARINE_BENCH_WITH_SHELL)
// What the shell does with a reply before the page has it: the bridge's text of the reply, and
// the web channel's signal message that carries it, written as Qt writes it for the page and
// copied out for the page's process.
std::size_t through_the_shell(const tess::contract::Reply& reply) {
  const QString text = tess::shell::command_reply_text(reply);
  const QJsonObject message{{"type", 1}, {"object", "tessarine"}, {"signal", 5}, {"args", QJsonArray{1, reply.ok, text}}};
  const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
  const std::vector<std::uint8_t> sent(bytes.begin(), bytes.end());
  return sent.size();
}

// The median time of the shell's part for one reply.
double shell_ms(const tess::contract::Reply& reply, int rounds) {
  std::size_t n = 0;
  const double ms = tess::bench::median_ms([&] { n += through_the_shell(reply); }, rounds);
  benchmark::DoNotOptimize(n);
  return ms;
}
#endif

// One read through the dispatcher and as its bare statement, alternated; the figures as counters.
void paired(benchmark::State& st, Heavy& h, const std::string& command, const Json& payload, const std::string& sql,
            const std::vector<Value>& binds) {
  sqlite3_stmt* stmt = sql.empty() ? nullptr : h.prepare(sql);
  std::int64_t rows = 0;
  std::size_t bytes = 0;
  auto through_dispatcher = [&] { bytes = h.reply(command, payload).ok_json.size(); };
  auto bare = [&] { rows = stmt == nullptr ? bare_streak(h) : h.bare_rows(stmt, binds); };
  const int rounds = tess::bench::bench_rounds();
  tess::bench::PairedTimes t;
  for (auto _ : st) t = tess::bench::alternate(through_dispatcher, bare, rounds);
  if (stmt != nullptr) sqlite3_finalize(stmt);
  const double kb = static_cast<double>(bytes) / 1000.0;
  st.counters["bare_ms"] = t.second_ms;
  st.counters["dispatcher_ms"] = t.first_ms;
  st.counters["ratio"] = t.second_ms > 0 ? t.first_ms / t.second_ms : 0;
  st.counters["rows"] = static_cast<double>(rows);
  st.counters["reply_kB"] = kb;
  st.counters["dispatcher_ms_per_100kB"] = kb > 0 ? t.first_ms / kb * 100.0 : 0;
  // What the dispatcher adds to the statement.
  st.counters["added_ms_per_100kB"] = kb > 0 ? (t.first_ms - t.second_ms) / kb * 100.0 : 0;
#if defined(TESSARINE_BENCH_WITH_SHELL)
  const double shell = shell_ms(h.reply(command, payload), rounds);
  st.counters["shell_ms"] = shell;
  st.counters["shell_ms_per_100kB"] = kb > 0 ? shell / kb * 100.0 : 0;
#endif
}

// The three long lists of the main window at growing lengths: the time of the reply per 100 KB.
struct Sized {
  std::string name;
  std::string command;
  std::string (*sql)(std::int64_t rows);
  Json (*payload)(std::int64_t rows);
};

std::vector<Sized> sized_lists() {
  return {
      {"db_get_assessment_metrics", "db_get_assessment_metrics",
       [](std::int64_t n) {
         return listing<db::AssessmentMetric>("assessment_metrics WHERE deleted = 0 ORDER BY completed_at DESC LIMIT " +
                                              std::to_string(n));
       },
       [](std::int64_t n) { return Json{{"limit", n}}; }},
      {"db_get_recent_recalls", "db_get_recent_recalls",
       [](std::int64_t n) {
         return listing<db::Recall>("recalls WHERE deleted = 0 ORDER BY reviewed_at DESC LIMIT " + std::to_string(n));
       },
       [](std::int64_t n) { return Json{{"limit", n}}; }},
      {"db_get_notes", "db_get_notes",
       [](std::int64_t n) {
         return listing<db::Note>("notes WHERE deleted = 0 ORDER BY created_at DESC LIMIT " + std::to_string(n));
       },
       [](std::int64_t n) { return Json{{"folderId", nullptr}, {"limit", n}}; }},
  };
}

void register_reads() {
  for (double share : shares()) {
    const std::string store = tess::bench::heavy_store_name(share);
    for (const auto& read : reads()) {
      benchmark::RegisterBenchmark(("read/" + store + "/" + read.name).c_str(),
                                   [share, read](benchmark::State& st) {
                                     Heavy& h = Heavy::at(share);
                                     paired(st, h, read.command, read.payload(h), read.sql, read.binds(h));
                                   })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
    for (const auto& list : sized_lists()) {
      for (std::int64_t rows : {1, 10, 100, 500, 2000}) {
        benchmark::RegisterBenchmark(("per_100kB/" + store + "/" + list.name + "/" + std::to_string(rows)).c_str(),
                                     [share, list, rows](benchmark::State& st) {
                                       Heavy& h = Heavy::at(share);
                                       paired(st, h, list.command, list.payload(rows), list.sql(rows), {});
                                     })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
      }
    }
    for (const auto& before : befores()) {
      benchmark::RegisterBenchmark(("before/" + store + "/" + before.name).c_str(),
                                   [share, before](benchmark::State& st) {
                                     Heavy& h = Heavy::at(share);
                                     sqlite3_stmt* stmt = h.prepare(before.sql);
                                     std::int64_t rows = 0;
                                     for (auto _ : st) rows = h.bare_rows(stmt, before.binds);
                                     sqlite3_finalize(stmt);
                                     st.counters["rows"] = static_cast<double>(rows);
                                   })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// A new paragraph of an existing session and material, into the full store and into an empty one.
void BM_ParagraphSave(benchmark::State& st, bool heavy) {
  std::optional<db::Database> empty_store;
  std::filesystem::path empty_dir;
  db::Database* store = nullptr;
  if (heavy) {
    store = &*Heavy::at(shares().back()).store;
  } else {
    empty_dir = stores_root() / "empty-for-saves";
    std::filesystem::remove_all(empty_dir);
    empty_store.emplace(db::Database::open(empty_dir).value());
    store = &*empty_store;
  }
  auto session = db::insert_session(*store, "bench", "saves").value();
  auto material =
      db::find_or_create_material(*store, "web", "Bench", std::nullopt, "bench:" + session.id).value();
  std::int64_t i = 0;
  for (auto _ : st) {
    db::NewParagraph p{session.id, material.id, std::nullopt,
                       "A paragraph of captured text, about as long as one on a typical page " + std::to_string(++i),
                       "bench-" + session.id + "-" + std::to_string(i), false};
    if (!db::ParagraphsRepo::save(*store, p)) st.SkipWithError("save failed");
  }
  // The heavy store is shared by the other benchmarks: it goes back to what it was.
  (void)store->execute("DELETE FROM sessions WHERE id = ?1", session.id);
  (void)store->execute("DELETE FROM materials WHERE id = ?1", material.id);
  (void)store->execute("DELETE FROM material_totals WHERE material_id = ?1", material.id);
  if (!heavy) {
    empty_store.reset();
    std::filesystem::remove_all(empty_dir);
  }
}

// The wipe of a copy of the full store, with a capture (a session and its paragraph) arriving
// while the wipe holds the write lock: it waits for the wipe and then succeeds.
void BM_Wipe(benchmark::State& st) {
  Heavy& h = Heavy::at(shares().back());
  (void)h.store->execute("PRAGMA wal_checkpoint(TRUNCATE)");
  const auto copy = stores_root() / "wipe-copy";
  for (auto _ : st) {
    st.PauseTiming();
    std::filesystem::remove_all(copy);
    std::filesystem::create_directories(copy);
    std::filesystem::copy_file(h.dir / db::kDatabaseFileName, copy / db::kDatabaseFileName);
    auto wiped_store = db::Database::open(copy).value();
    std::atomic<bool> started{false}, wipe_done{false}, ended_after{false};
    std::optional<tess::Status> saved;
    std::thread writer([&] {
      while (!started) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the wipe has the lock by now
      auto session = db::insert_session(wiped_store, "bench", "during the wipe");
      if (!session) {
        saved = tess::fail(session.error());
        return;
      }
      auto p = db::ParagraphsRepo::save(wiped_store, db::NewParagraph{session->id, std::nullopt, std::nullopt,
                                                                      "written during the wipe", "during", false});
      saved = p ? tess::Status{} : tess::Status(tess::fail(p.error()));
      ended_after = wipe_done.load();
    });
    st.ResumeTiming();
    started = true;
    auto s = db::clear_user_content(wiped_store);
    st.PauseTiming();
    wipe_done = true;
    writer.join();
    if (!s) st.SkipWithError(("wipe failed: " + s.error().fmt()).c_str());
    st.counters["file_kB"] = static_cast<double>(std::filesystem::file_size(copy / db::kDatabaseFileName)) / 1000.0;
    st.counters["save_ok"] = saved && saved->has_value() ? 1 : 0;
    st.counters["save_ended_after_wipe"] = ended_after ? 1 : 0;
    if (saved && !saved->has_value()) std::fprintf(stderr, "save during the wipe: %s\n", saved->error().fmt().c_str());
    st.ResumeTiming();
  }
  std::filesystem::remove_all(copy);
}

const int registered = [] {
  // The program's allocator settings, as it runs with them ($TESSARINE_BENCH_GLIBC_DEFAULTS: the
  // allocator's defaults instead, for comparison).
  if (std::getenv("TESSARINE_BENCH_GLIBC_DEFAULTS") == nullptr) tess::app::keep_large_blocks();
  register_reads();
  benchmark::RegisterBenchmark("paragraph_save/empty", BM_ParagraphSave, false)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("paragraph_save/full", BM_ParagraphSave, true)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("wipe/full", BM_Wipe)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
  return 0;
}();

}  // namespace
