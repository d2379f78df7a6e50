// A pulled row with a large text is held about as few times as the road allows: the reply's
// text (given exactly its announced room), the JSON reader's own buffers while it reads the text,
// the decoded row (moved out of the parsed document, not copied), and what SQLite itself needs
// to store it. The sync pass binds the row's own text and lets the reply go once it is decoded.

#include <gtest/gtest.h>
#include <httplib.h>

#include "cloud/api/client.hpp"
#include "cloud/api/types.hpp"
#include "fakes/loopback_server.hpp"
#include "platform/credentials/credential_store.hpp"
#include "support/peak_memory.hpp"
#include "support/store_fixture.hpp"
#include "sync/sync.hpp"

namespace tess::sync {
namespace {

using test_support::LoopbackServer;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kRowText = 20 * kMiB;

class PullMemory : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    page_ = R"({"table":"notes","rows":[{"id":"n1","source_text":")" + std::string(kRowText, 'r') +
            R"(","created_at":1,"updated_at":2,"deleted":0}],"next_cursor":2,"has_more":false})";
    // Served straight from the page's own text: the server holds no copy of it.
    server_.route(R"(/v1/sync/pull/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.matches[1] != "notes") {
        res.set_content(R"({"table":")" + std::string(req.matches[1]) + R"(","rows":[],"next_cursor":0,"has_more":false})",
                        "application/json");
        return;
      }
      res.set_content_provider(page_.size(), "application/json",
                               [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(page_.data() + offset, std::min<std::size_t>(length, 64 * 1024));
                               });
    });
    auto tokens = std::make_shared<cloud::auth::TokenStore>(std::make_shared<platform::credentials::MemoryCredentialStore>());
    ASSERT_TRUE(tokens->set("access", "refresh"));
    net::HttpSettings settings;
    settings.total_timeout = std::chrono::seconds(60);
    api_.emplace(server_.url(), *net::HttpClient::create(settings), tokens);
  }

  std::string page_;
  LoopbackServer server_;
  std::optional<cloud::api::ApiClient> api_;
};

TEST_F(PullMemory, ALargePulledTextIsHeldAFewTimesAtMost) {
  if (!test_support::kResidentMemoryMeaningful) GTEST_SKIP() << "resident memory says nothing under the sanitizer";
  const auto before = test_support::resident_bytes();
  if (!before || !test_support::reset_peak_resident()) GTEST_SKIP() << "the kernel does not report a resettable peak";
  auto summary = sync::run(db(), *api_);
  const auto peak = test_support::peak_resident_bytes();
  ASSERT_TRUE(summary.has_value()) << summary.error().debug();
  EXPECT_EQ(summary->pulled, 1u);
  EXPECT_EQ(scalar("SELECT LENGTH(source_text) FROM notes WHERE id = 'n1'"), static_cast<std::int64_t>(kRowText));
  const double held = static_cast<double>(*peak - *before) / kRowText;
  RecordProperty("peak_growth_in_row_sizes", std::to_string(held));
  // About 4.6 row sizes today: the reply, the reader's two growing buffers, SQLite's record.
  EXPECT_LT(held, 6.0) << "peak growth " << (*peak - *before) / kMiB << " MiB for a " << kRowText / kMiB << " MiB row";
}

}  // namespace
}  // namespace tess::sync
