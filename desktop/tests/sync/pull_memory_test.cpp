// What a pull reply costs in memory, measured as the kernel counts it: a reply is held once, as
// the text that arrived, and its rows are read from that text one at a time. A row over the text
// limit is refused without being read; a page of rows that fit is stored within a few MiB of its
// own size; a reply past the HTTP layer's cap holds little more than the cap.

#include <gtest/gtest.h>
#include <httplib.h>

#include "cloud/api/client.hpp"
#include "cloud/api/types.hpp"
#include "fakes/loopback_server.hpp"
#include "platform/credentials/credential_store.hpp"
#include "support/peak_memory.hpp"
#include "support/store_fixture.hpp"
#include "sync/sync.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {
namespace {

using test_support::LoopbackServer;

constexpr std::size_t kMiB = 1024 * 1024;

std::string note(const std::string& id, std::size_t text_bytes) {
  return R"({"id":")" + id + R"(","source_text":")" + std::string(text_bytes, 'r') +
         R"(","created_at":1,"updated_at":2,"deleted":0})";
}

class PullMemory : public test_support::StoreTest {
 protected:
  // Serves `page_` for the notes table (straight from its text: the server holds no copy), or,
  // with `chunked_total`, never-ending text of one row; empty pages for the others. What a server
  // serves is fixed when it starts: the one it replaces may still be sending meanwhile.
  void serve(LoopbackServer::Scheme scheme = LoopbackServer::Scheme::Https, std::size_t chunked_total = 0) {
    server_ = std::make_unique<LoopbackServer>(scheme);
    server_->route(R"(/v1/sync/pull/(\w+))", [this, chunked_total](const httplib::Request& req, httplib::Response& res) {
      if (req.matches[1] != "notes") {
        res.set_content(R"({"table":")" + std::string(req.matches[1]) + R"(","rows":[],"next_cursor":0,"has_more":false})",
                        "application/json");
        return;
      }
      if (chunked_total > 0) {
        // Never-ending text of one row, sent without a length.
        res.set_chunked_content_provider("application/json", [chunked_total](std::size_t offset, httplib::DataSink& sink) {
          static const std::string piece(64 * 1024, 'x');
          static const std::string head = R"({"table":"notes","rows":[{"id":"n1","source_text":")";
          if (offset == 0) return sink.write(head.data(), head.size());
          if (offset >= chunked_total) {
            sink.done();
            return true;
          }
          return sink.write(piece.data(), piece.size());
        });
        return;
      }
      res.set_content_provider(page_.size(), "application/json",
                               [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(page_.data() + offset, std::min<std::size_t>(length, 64 * 1024));
                               });
    });
    auto tokens = std::make_shared<cloud::auth::TokenStore>(std::make_shared<platform::credentials::MemoryCredentialStore>());
    ASSERT_TRUE(tokens->set("access", "refresh"));
    net::HttpSettings settings = net::backend_http_settings();
    // However slow the transfer: only a server that stops sending ends it early.
    settings.total_timeout.reset();
    settings.stall_timeout = std::chrono::seconds(60);
    settings.trusted_roots_pem = LoopbackServer::trusted_roots_pem();
    api_.emplace(server_->url(), *net::HttpClient::create(settings), tokens);
  }

  void page_of(const std::vector<std::string>& rows) {
    page_ = R"({"table":"notes","rows":[)";
    for (std::size_t i = 0; i < rows.size(); ++i) page_ += (i ? "," : "") + rows[i];
    page_ += R"(],"next_cursor":2,"has_more":false})";
  }

  struct Measured {
    Result<SyncSummary> summary;
    std::optional<double> grown_mib;  // none where resident memory cannot be measured
  };
  Measured pass() {
    test_support::return_free_memory();
    const auto before = test_support::resident_bytes();
    const bool measured = test_support::kResidentMemoryMeaningful && before && test_support::reset_peak_resident();
    auto summary = sync::run(db(), *api_);
    const auto peak = test_support::peak_resident_bytes();
    std::optional<double> grown;
    if (measured && peak) grown = (static_cast<double>(*peak) - static_cast<double>(*before)) / kMiB;
    return {std::move(summary), grown};
  }

  std::string page_;
  std::unique_ptr<LoopbackServer> server_;
  std::optional<cloud::api::ApiClient> api_;
};

TEST_F(PullMemory, ARowOverTheTextLimitIsRefusedWithoutBeingRead) {
  page_of({note("before", 10), note("n1", 20 * kMiB), note("after", 10)});
  serve();
  telemetry::ScopedCapture log;
  auto m = pass();
  ASSERT_TRUE(m.summary.has_value()) << m.summary.error().debug();
  EXPECT_EQ(m.summary->pulled, 2u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM notes WHERE id IN ('before', 'after')"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM notes WHERE id = 'n1'"), 0);
  const auto warned = log.find("skipped a pulled row that cannot be stored");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].fields["id"], "n1");
  EXPECT_EQ(warned[0].fields["reason"], "row holds more than 1 MiB of text");
  EXPECT_EQ(scalar("SELECT pull_cursor FROM sync_state WHERE table_name = 'notes'"), 2);
  if (!m.grown_mib) GTEST_SKIP() << "resident memory cannot be measured here";
  RecordProperty("peak_growth_mib", std::to_string(*m.grown_mib));
  EXPECT_LT(*m.grown_mib, 20.0 + 4.0) << "the 20 MiB reply is held once and its large row never read";
}

TEST_F(PullMemory, APageOfRowsThatFitIsStoredWithinAFewMiBOfItsSize) {
  std::vector<std::string> rows;
  for (int i = 0; i < 24; ++i) rows.push_back(note("n" + std::to_string(i), 1000 * 1000));
  page_of(rows);
  serve();
  auto m = pass();
  ASSERT_TRUE(m.summary.has_value()) << m.summary.error().debug();
  EXPECT_EQ(m.summary->pulled, 24u);
  EXPECT_EQ(scalar("SELECT SUM(LENGTH(source_text)) FROM notes"), 24 * 1000 * 1000);
  if (!m.grown_mib) GTEST_SKIP() << "resident memory cannot be measured here";
  const double page_mib = static_cast<double>(page_.size()) / kMiB;
  RecordProperty("peak_growth_mib", std::to_string(*m.grown_mib));
  EXPECT_LT(*m.grown_mib, page_mib + 10.0) << "a " << page_mib << " MiB page";
}

TEST_F(PullMemory, AReplyPastTheCapHoldsLittleMoreThanTheCap) {
  for (auto scheme : {LoopbackServer::Scheme::Http, LoopbackServer::Scheme::Https}) {
    SCOPED_TRACE(scheme == LoopbackServer::Scheme::Http ? "http" : "https");
    serve(scheme, 200 * kMiB);
    auto m = pass();
    ASSERT_FALSE(m.summary.has_value());
    EXPECT_EQ(m.summary.error(), AppError::network("reply body exceeds the 32 MiB limit"));
    if (!m.grown_mib) continue;
    RecordProperty("peak_growth_mib", std::to_string(*m.grown_mib));
    EXPECT_LT(*m.grown_mib, 32.0 + 6.0) << "a 200 MiB reply cut at the 32 MiB cap";
  }
}

}  // namespace
}  // namespace tess::sync
