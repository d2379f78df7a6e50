// The usage, feedback and cloud-data commands through JSON payloads against the fake backend.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/cloud_fixture.hpp"

namespace tess::commands {
namespace {

using json::Json;
using test_support::FakeReply;

// A complete one-day reply. The usage test expects it back unchanged, so it has to hold every
// field the command requires; a reply with only "days" is refused.
constexpr const char* kUsage =
    R"({"days":1,"start":"2026-03-01","end":"2026-03-01","total_tokens":5,"total_calls":1,)"
    R"("series":[{"date":"2026-03-01","calls":1,"tokens":5}],"breakdown":[{"kind":"flashcards","calls":1,"tokens":5}]})";

class CloudDataCommands : public test_support::CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    // These are the standing answers. A reply given later through script is used for one request,
    // after which the standing one applies again.
    rig_.backend.on("GET", "/v1/me/usage", FakeReply::json(kUsage));
    rig_.backend.on("POST", "/v1/me/feedback", FakeReply::json(R"({"id":"fb-1"})", 201));
    rig_.backend.on("DELETE", "/v1/me/data", FakeReply::with_status(204));
  }
};

TEST_F(CloudDataCommands, SignedOutRefusesBeforeSending) {
  for (const auto& [command, payload] : std::vector<std::pair<std::string, std::string>>{
           {"cloud_get_usage", R"({"days":30})"},
           {"feedback_submit", R"({"feedback":{"category":"bug","message":"m"}})"},
           {"cloud_clear_data", "{}"}}) {
    // Compared whole: this error has a kind and no message.
    EXPECT_EQ(err(command, payload), Json::parse(R"({"kind":"Unauthorized"})")) << command;
  }
  // Covers all three commands at once, and any path, so a token request would be noticed too.
  EXPECT_TRUE(rig_.backend.requests().empty());
}

TEST_F(CloudDataCommands, UsageAsksForClampedDaysOrTheGivenRange) {
  rig_.sign_in();
  struct Case {
    const char* payload;
    const char* target;
  };
  // Days are held between 1 and 365. A range replaces them only when both ends are given; with one
  // end alone it is ignored and the days are sent.
  const std::vector<Case> cases = {
      {R"({"days":0})", "/v1/me/usage?days=1"},
      {R"({"days":-5})", "/v1/me/usage?days=1"},
      {R"({"days":400})", "/v1/me/usage?days=365"},
      {R"({"days":30,"start":"2026-03-01"})", "/v1/me/usage?days=30"},
      {R"({"days":30,"end":"2026-03-31"})", "/v1/me/usage?days=30"},
      {R"({"days":30,"start":"2026-03-01","end":"2026-03-31"})", "/v1/me/usage?start=2026-03-01&end=2026-03-31"},
  };
  for (const auto& c : cases) {
    // The log is emptied for each case, so that exactly one request can be expected and its target
    // belongs to this payload.
    rig_.backend.clear_log();
    EXPECT_EQ(ok("cloud_get_usage", c.payload), Json::parse(kUsage)) << c.payload;
    auto sent = rig_.backend.requests_to("GET", "/v1/me/usage");
    ASSERT_EQ(sent.size(), 1u) << c.payload;
    EXPECT_EQ(sent[0].target, c.target);
  }
  // Only calendar dates reach the query string.
  rig_.backend.clear_log();
  // Put into the address as it stands, this start would add a parameter of its own. It is refused
  // before anything is sent.
  EXPECT_EQ(err("cloud_get_usage", R"({"days":1,"start":"2026-03-01&x=1","end":"2026-03-31"})")["kind"],
            "InvalidInput");
  EXPECT_TRUE(rig_.backend.requests().empty());

  // Valid JSON that lacks the required fields counts as a bad answer from the network side, not as
  // empty usage.
  rig_.backend.script("GET", "/v1/me/usage", FakeReply::json(R"({"days":1})"));
  EXPECT_EQ(err("cloud_get_usage", R"({"days":1})")["kind"], "Network");
}

TEST_F(CloudDataCommands, FeedbackCarriesTheVersionAndTheTrimmedMessage) {
  rig_.sign_in();
  // The message is trimmed before the check for emptiness, so spaces, tabs and line breaks alone
  // do not count as text.
  EXPECT_EQ(err("feedback_submit", R"({"feedback":{"category":"bug","message":" \n\t \n"}})"),
            Json::parse(R"({"kind":"InvalidInput","message":"feedback message is empty"})"));
  EXPECT_EQ(rig_.backend.count("POST", "/v1/me/feedback"), 0u);

  EXPECT_EQ(ok("feedback_submit", R"({"feedback":{"category":"idea","message":"  more maths  ","extra":1}})"), Json());
  EXPECT_EQ(ok("feedback_submit", R"({"feedback":{"category":"praise","rating":5,"message":"great"}})"), Json());
  auto sent = rig_.backend.requests_to("POST", "/v1/me/feedback");
  ASSERT_EQ(sent.size(), 2u);
  // The bodies are compared as text, so key order matters. The unknown "extra" is dropped, and a
  // missing rating is sent as an explicit null.
  EXPECT_EQ(sent[0].body, R"({"app_version":"1.3.0","category":"idea","message":"more maths","rating":null})");
  EXPECT_EQ(sent[1].body, R"({"app_version":"1.3.0","category":"praise","message":"great","rating":5})");

  // A reply that carries nothing is the backend's yes; a page that is not JSON is not.
  rig_.backend.script("POST", "/v1/me/feedback", FakeReply::with_status(204));
  EXPECT_EQ(ok("feedback_submit", R"({"feedback":{"category":"bug","message":"m"}})"), Json());
  rig_.backend.script("POST", "/v1/me/feedback", FakeReply::with_status(200, ""));
  EXPECT_EQ(ok("feedback_submit", R"({"feedback":{"category":"bug","message":"m"}})"), Json());
  // A success status is not enough when there is a body: a sign-in page from a local network also
  // answers 200, and taking it for a yes would lose the feedback unnoticed.
  rig_.backend.script("POST", "/v1/me/feedback", FakeReply::with_status(200, "<html>Sign in to the Wi-Fi</html>"));
  EXPECT_EQ(err("feedback_submit", R"({"feedback":{"category":"bug","message":"m"}})"),
            Json::parse(R"({"kind":"Network","message":"error decoding response body"})"));

  // Not queued when the backend cannot take it.
  rig_.backend.script("POST", "/v1/me/feedback", FakeReply::drop());
  EXPECT_EQ(err("feedback_submit", R"({"feedback":{"category":"bug","message":"m"}})")["kind"], "Network");
  // The user gets the error and can send again; no row is left behind for a later retry.
  EXPECT_EQ(count("ai_request_queue"), 0);
}

TEST_F(CloudDataCommands, ClearDataSucceedsOnAnyTwoHundredAndMapsTheRest) {
  rig_.sign_in();
  sql("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s1', 1, 1)");
  EXPECT_EQ(ok("cloud_clear_data"), Json());
  EXPECT_EQ(count("sessions"), 1);  // the local store is not touched

  // The body is not read on success, unlike feedback, where a body that is not JSON is an error.
  rig_.backend.script("DELETE", "/v1/me/data", FakeReply::with_status(200, "not json"));
  EXPECT_EQ(ok("cloud_clear_data"), Json());
  // The message carries the retry-after value as text, so the page can tell how long to wait.
  // Other failures give the status and body joined, as in "500: boom".
  rig_.backend.script("DELETE", "/v1/me/data", FakeReply::with_status(429).header("retry-after", "30"));
  EXPECT_EQ(err("cloud_clear_data"), Json::parse(R"({"kind":"RateLimited","message":"30"})"));
  rig_.backend.script("DELETE", "/v1/me/data", FakeReply::with_status(500, "boom"));
  EXPECT_EQ(err("cloud_clear_data"), Json::parse(R"({"kind":"Backend","message":"500: boom"})"));

  // An expired access token is refreshed once and the call resent.
  rig_.backend.expire_access_tokens();
  // Emptied so that the two counted requests are the refused one and its repeat. The caller sees
  // only the final success.
  rig_.backend.clear_log();
  EXPECT_EQ(ok("cloud_clear_data"), Json());
  EXPECT_EQ(rig_.backend.count("DELETE", "/v1/me/data"), 2u);
}

}  // namespace
}  // namespace tess::commands
