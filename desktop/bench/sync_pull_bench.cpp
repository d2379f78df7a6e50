// The cost of storing one pulled row: checked against its table, its parent looked up, merged by
// last writer wins in one transaction (apply_pulled_row), beside the bare update-then-insert of
// the same row without any check. Paragraphs (a parent to find) and concept links (a unique key
// to resolve), on a real database file in a temporary folder. And the cost of reading a page of
// 200 rows as the pass does (checked whole, then each row read from the reply's text), beside
// reading it as one document.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "cloud/api/endpoints.hpp"
#include "config/clock.hpp"
#include "database/database.hpp"
#include "cloud/api/types.hpp"
#include "json/codec.hpp"
#include "sync/pull_page.hpp"
#include "sync/sync.hpp"

namespace {

using namespace tess;
using json::Json;

struct Store {
  std::filesystem::path dir;
  std::optional<database::Database> db;
  Store() {
    dir = std::filesystem::temp_directory_path() / ("tessarine-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    db.emplace(database::Database::open(dir).value());
    (void)db->execute("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s', 1, 1)");
  }
  ~Store() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Json paragraph(std::int64_t i) {
  return Json{{"id", "p" + std::to_string(i)}, {"session_id", "s"},   {"material_id", nullptr},
              {"page", nullptr},                {"text", "Some captured words of a paragraph."},
              {"hash", "h" + std::to_string(i)}, {"captured_at", 1}, {"updated_at", 1}, {"deleted", 0}};
}

Json link(std::int64_t i) {
  return Json{{"id", "l" + std::to_string(i)}, {"from_concept", "c" + std::to_string(i)},
              {"to_concept", "atp"},           {"relation", "related"},
              {"weight", 0.5},                 {"source", "note_agent"},
              {"created_at", 1},               {"updated_at", 1},
              {"deleted", 0}};
}

using RowMaker = Json (*)(std::int64_t);

void BM_ApplyPulledRow(benchmark::State& state, const char* table, RowMaker make) {
  Store store;
  // A pass reads the schemas once.
  const auto schema = sync::read_table_schema(*store.db, *cloud::api::find_synced_table(table)).value();
  const std::int64_t now = config::now_ms();
  std::int64_t i = 0;
  for (auto _ : state) {
    auto applied = sync::apply_pulled_row(*store.db, schema, make(i++), now);
    if (!applied || *applied != sync::PullOutcome::Changed) state.SkipWithError("row not stored");
  }
}

// The same rows stored without any check: update if newer, else insert, no transaction.
void BM_BareUpsert(benchmark::State& state, const char* table, RowMaker make) {
  Store store;
  const auto& synced = *cloud::api::find_synced_table(table);
  std::string columns;
  std::string marks;
  std::string sets;
  for (std::size_t k = 0; k < synced.columns.size(); ++k) {
    columns += (k ? ", " : "") + std::string(synced.columns[k]);
    marks += (k ? ", ?" : "?") + std::to_string(k + 1);
    if (synced.columns[k] != "id") sets += std::string(synced.columns[k]) + " = ?" + std::to_string(k + 1) + ", ";
  }
  const std::string update =
      "UPDATE " + std::string(table) + " SET " + sets + "dirty = 0 WHERE id = ?1 AND ?" +
      std::to_string(synced.columns.size() - 1) + " > updated_at";
  const std::string insert = "INSERT INTO " + std::string(table) + " (" + columns + ", dirty) SELECT " + marks +
                             ", 0 WHERE NOT EXISTS (SELECT 1 FROM " + std::string(table) + " WHERE id = ?1)";
  auto conn = store.db->conn().value();
  std::int64_t i = 0;
  for (auto _ : state) {
    const Json row = make(i++);
    for (const auto* sql : {&update, &insert}) {
      auto stmt = conn->prepare_cached(*sql).value();
      stmt->reset();
      for (std::size_t k = 0; k < synced.columns.size(); ++k) {
        const Json& v = row.at(std::string(synced.columns[k]));
        const int at = static_cast<int>(k) + 1;
        if (v.is_string()) database::detail::bind_text(stmt->handle(), at, v.get_ref<const std::string&>());
        else if (v.is_number_integer()) database::detail::bind_int64(stmt->handle(), at, v.get<std::int64_t>());
        else if (v.is_number()) database::detail::bind_double(stmt->handle(), at, v.get<double>());
        else database::detail::bind_null(stmt->handle(), at);
      }
      while (stmt->step().value_or(false)) {
      }
    }
  }
}

std::string page_of_paragraphs() {
  Json rows = Json::array();
  for (std::int64_t i = 0; i < 200; ++i) {
    Json row = paragraph(i);
    row["text"] = std::string(600, 'w') + " \"quoted\" caf\u00e9 " + std::to_string(i);
    rows.push_back(std::move(row));
  }
  return json::dump(Json{{"table", "paragraph_snapshots"}, {"rows", rows}, {"next_cursor", 200}, {"has_more", false}});
}

void BM_ReadPageRowByRow(benchmark::State& state) {
  const std::string text = page_of_paragraphs();
  for (auto _ : state) {
    net::HttpReply reply;
    reply.status = 200;
    reply.body = text;
    auto page = sync::PullPage::read(std::move(reply));
    if (!page) state.SkipWithError("page not read");
    std::size_t n = 0;
    for (std::size_t i = 0; page && i < page->size(); ++i) n += page->row(i).has_value();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadPageAsOneDocument(benchmark::State& state) {
  const std::string text = page_of_paragraphs();
  for (auto _ : state) {
    std::string body = text;  // the same copy of the reply the other side moves in
    auto page = json::read<cloud::api::PullResponse>(body);
    if (!page) state.SkipWithError("page not read");
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ReadPageRowByRow);
BENCHMARK(BM_ReadPageAsOneDocument);
BENCHMARK_CAPTURE(BM_ApplyPulledRow, paragraph, "paragraph_snapshots", paragraph);
BENCHMARK_CAPTURE(BM_BareUpsert, paragraph, "paragraph_snapshots", paragraph);
BENCHMARK_CAPTURE(BM_ApplyPulledRow, concept_link, "concept_links", link);
BENCHMARK_CAPTURE(BM_BareUpsert, concept_link, "concept_links", link);

}  // namespace
