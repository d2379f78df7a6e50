// Flashcards, assessments and grading (and, for the reply that holds no result, note enrichment)
// as the pages call them: the body sent, the reply handed back, the offline queue, and the
// failures that are returned instead of queued.

#include "commands/ai_fixture.hpp"

#include "commands/ai.hpp"
#include "telemetry/log.hpp"

namespace tess::commands {
namespace {

using json::Json;
using test_support::FakeReply;

constexpr const char* kCards =
    R"({"cards":[{"front":"What is ATP?","back":"The cell's energy carrier","tags":["bio"]}]})";
constexpr const char* kAssessment =
    R"({"title":"Cells","questions":[{"id":"q1","type":"true_false","prompt":"Cells divide.","correct":"true"}]})";
constexpr const char* kReport =
    R"({"score":0.5,"feedback":[{"question_id":"q1","correct":true,"explanation":"yes"}],"comprehension_summary":"ok"})";

struct Route {
  const char* command;
  const char* path;
  const char* kind;
  const char* args;
  const char* sent;  // the body the backend must receive
  const char* reply;
  const char* data;  // the reply as the page receives it under "data"
};

const Route kRoutes[] = {
    {"ai_generate_flashcards", "/v1/ai/flashcards", "flashcards", R"({"req":{"chunk":"ATP powers the cell."}})",
     R"({"chunk":"ATP powers the cell.","count":10,"material_id":null})", kCards,
     R"({"cards":[{"front":"What is ATP?","back":"The cell's energy carrier","tags":["bio"]}]})"},
    {"ai_generate_assessment", "/v1/ai/assessment", "assessment", R"({"req":{"materials":[]}})",
     R"({"materials":[],"question_types":[],"count":10})", kAssessment,
     R"({"title":"Cells","questions":[{"id":"q1","type":"true_false","prompt":"Cells divide.","choices":null,)"
     R"("correct":"true","answers":null,"pairs":null,"difficulty":null,"concept":null,"rationale":null}]})"},
    {"ai_grade_assessment", "/v1/ai/grade", "grade",
     R"({"req":{"assessment":{"title":"Cells","questions":[]},"answers":[{"question_id":"q1","answer":"true"}]}})",
     R"({"assessment":{"title":"Cells","questions":[]},"answers":[{"question_id":"q1","answer":"true"}]})", kReport,
     R"({"score":0.5,"feedback":[{"question_id":"q1","correct":true,"explanation":"yes","suggested_review":null,)"
     R"("credit":null}],"comprehension_summary":"ok"})"},
};

class AiGeneration : public test_support::AiCommandTest {};

TEST_F(AiGeneration, SendsTheRequestAndAnswersTheDecodedReply) {
  for (const auto& r : kRoutes) {
    SCOPED_TRACE(r.command);
    rig_.backend.on("POST", r.path, FakeReply::json(r.reply));
    const Json out = ok(r.command, r.args);
    EXPECT_EQ(out, Json::parse(std::string(R"({"status":"ok","data":)") + r.data + "}"));
    ASSERT_EQ(bodies(r.path).size(), 1u);
    EXPECT_EQ(bodies(r.path)[0], r.sent);
    const auto sent = rig_.backend.requests_to("POST", r.path)[0];
    EXPECT_TRUE(sent.bearer_valid);
    EXPECT_EQ(sent.headers.at("content-type"), "application/json");
  }
  EXPECT_EQ(queued_rows(), 0);
  EXPECT_TRUE(bus_.events().empty());
}

TEST_F(AiGeneration, AnUnreachableBackendOrALostReplyParksTheBodyAsSent) {
  const std::pair<const char*, FakeReply> offline[] = {
      {"connection dropped", FakeReply::drop()},
      {"reply cut off on the way", FakeReply::truncated(R"({"cards":[)")},
  };
  for (const auto& r : kRoutes) {
    for (const auto& [label, reply] : offline) {
      SCOPED_TRACE(std::string(r.command) + ": " + label);
      sql("DELETE FROM ai_request_queue");
      bus_.clear();
      rig_.backend.on("POST", r.path, reply);
      const Json out = ok(r.command, r.args);
      ASSERT_EQ(out["status"], "queued");
      const std::string id = out["request_id"];
      EXPECT_EQ(out.size(), 2u);
      EXPECT_EQ(db().query_row("SELECT kind || '|' || status || '|' || payload_json FROM ai_request_queue "
                               "WHERE request_id = ?1",
                               database::column<std::string>, id)
                    .value(),
                std::string(r.kind) + "|pending|" + r.sent);
      const auto events = bus_.named("ai:queued");
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].json(), (Json{{"request_id", id}, {"kind", r.kind}}));
    }
  }
}

// The backend answered, and so did the work: a reply without a usable result is its fault, told
// as such, and the request is not parked to ask for it again. So is a reply past the size cap
// (here a small one), although what it holds would have been the record.
TEST_F(AiGeneration, AReplyWithoutAUsableResultIsTheBackendsFaultAndIsNotParked) {
  auto capped = test_support::ApiRig::fast_settings();
  capped.max_reply_bytes = 4096;
  cloud::api::ApiClient capped_api = rig_.client(capped);
  state_.manage(capped_api);
  const std::string padding(8192, ' ');
  const std::pair<const char*, FakeReply> unusable[] = {
      {"200 with an empty body", FakeReply::json("")},
      {"204", FakeReply::with_status(204)},
      {"200 that is not the record", FakeReply::json(R"({"unexpected":true})")},
      {"200 that is not JSON", FakeReply::json("<html>")},
      {"200 past the size cap", FakeReply::json(R"({"cards":[],)" + padding + R"("title":"t"})")},
  };
  const Json fault = {{"kind", "Backend"}, {"message", std::string(cloud::api::kUnusableReplyText)}};
  struct Call {
    const char* command;
    const char* path;
    std::string args;
  };
  std::vector<Call> calls;
  for (const auto& r : kRoutes) calls.push_back({r.command, r.path, r.args});
  sql("INSERT INTO notes (id, source_text, created_at, updated_at) VALUES ('n1', 'ATP powers the cell.', 1, 1)");
  calls.push_back({"ai_generate_note", "/v1/ai/note", R"({"noteId":"n1","req":{"text":"ATP powers the cell."}})"});
  for (const auto& c : calls) {
    for (const auto& [label, reply] : unusable) {
      SCOPED_TRACE(std::string(c.command) + ": " + label);
      rig_.backend.on("POST", c.path, reply);
      telemetry::ScopedCapture log;
      EXPECT_EQ(Json::parse(error(c.command, c.args)), fault);
      EXPECT_TRUE(log.contains(telemetry::Level::Warn, "backend reply without a usable result"));
    }
  }
  EXPECT_EQ(queued_rows(), 0);
  EXPECT_TRUE(bus_.events().empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM notes WHERE id = 'n1' AND title IS NULL"), 1);
}

TEST_F(AiGeneration, OfflineTwiceQueuesTwoEntries) {
  rig_.backend.on("POST", "/v1/ai/flashcards", FakeReply::drop());
  const Json first = ok("ai_generate_flashcards", kRoutes[0].args);
  const Json second = ok("ai_generate_flashcards", kRoutes[0].args);
  EXPECT_NE(first["request_id"], second["request_id"]);
  EXPECT_EQ(queued_rows(), 2);
  EXPECT_EQ(bus_.named("ai:queued").size(), 2u);
}

TEST_F(AiGeneration, FailuresOtherThanOfflineAreReturnedAndNothingIsQueued) {
  struct Case {
    const char* label;
    FakeReply reply;
    const char* error;
  };
  const Case cases[] = {
      {"429 without retry-after", FakeReply::with_status(429), R"({"kind":"RateLimited","message":"later"})"},
      {"429 with retry-after", FakeReply::with_status(429).header("retry-after", "3600"),
       R"({"kind":"RateLimited","message":"3600"})"},
      {"403 suspended", FakeReply::json(R"({"detail":"Account suspended"})", 403),
       R"({"kind":"Backend","message":"This account has been suspended. Please contact support."})"},
      {"500", FakeReply::with_status(500, "boom"), R"({"kind":"Backend","message":"500: boom"})"},
  };
  for (const auto& r : kRoutes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(r.command) + ": " + c.label);
      rig_.backend.on("POST", r.path, c.reply);
      EXPECT_EQ(error(r.command, r.args), c.error);
    }
  }
  EXPECT_EQ(queued_rows(), 0);
  EXPECT_TRUE(bus_.events().empty());
}

TEST_F(AiGeneration, SignedOutSendsAndQueuesNothing) {
  sign_out();
  for (const auto& r : kRoutes) EXPECT_EQ(error(r.command, r.args), R"({"kind":"Unauthorized"})") << r.command;
  EXPECT_TRUE(rig_.backend.requests().empty());
  EXPECT_EQ(queued_rows(), 0);
}

TEST_F(AiGeneration, ExpiredAccessTokenIsRefreshedOnceAndTheSameBodyResent) {
  rig_.backend.on("POST", "/v1/ai/flashcards", FakeReply::json(kCards));
  rig_.backend.expire_access_tokens();
  EXPECT_EQ(ok("ai_generate_flashcards", kRoutes[0].args)["status"], "ok");
  EXPECT_EQ(rig_.backend.count("POST", "/v1/auth/refresh"), 1u);
  const auto sent = bodies("/v1/ai/flashcards");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], sent[1]);
}

TEST_F(AiGeneration, RejectedRefreshSignsOutWithoutQueueing) {
  rig_.backend.expire_access_tokens();
  rig_.backend.revoke_refresh_tokens();
  EXPECT_EQ(error("ai_grade_assessment", kRoutes[2].args), R"({"kind":"Unauthorized"})");
  EXPECT_FALSE(rig_.tokens->has_session());
  EXPECT_EQ(queued_rows(), 0);
}

TEST_F(AiGeneration, QueueThatCannotBeWrittenFailsWithTheStoreError) {
  rig_.backend.on("POST", "/v1/ai/assessment", FakeReply::drop());
  sql("DROP TABLE ai_request_queue");
  const auto r = call("ai_generate_assessment", kRoutes[1].args);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error["kind"], "Database");
  EXPECT_TRUE(bus_.events().empty());
}

TEST_F(AiGeneration, MissingRequiredKeyIsRefusedBeforeAnythingIsSent) {
  EXPECT_TRUE(call("ai_generate_flashcards", R"({"req":{"count":3}})").error.is_string());
  EXPECT_TRUE(call("ai_grade_assessment", R"({"req":{"answers":[]}})").error.is_string());
  EXPECT_TRUE(rig_.backend.requests().empty());
}

}  // namespace
}  // namespace tess::commands
