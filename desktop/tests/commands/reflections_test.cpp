// Learner reflections: the per-window cache, the sync pass after a changed row, and the cached
// copy served offline.

#include "commands/reflections.hpp"

#include "commands/ai_fixture.hpp"
#include "database/cached.hpp"

namespace tess::commands {
namespace {

using json::Json;
using test_support::FakeReply;

constexpr std::int64_t kMonthStart = 1'772'323'200'000;  // 2026-03-01 UTC

// Builds the backend's answer body. `computed` sits beside the record, not inside it, so a test
// can vary it while the signature and window stay the same. The metrics leave out fields such as
// `assessment_avg`, which lets the tests see how absent values are written back.
std::string reply(const std::string& sig, bool computed, const std::string& headline = "Steady") {
  Json record = {
      {"id", "monthly-" + std::to_string(kMonthStart)},
      {"period", "monthly"},
      {"range_start", kMonthStart},
      {"range_end", kMonthStart + 31 * config::kMsPerDay},
      {"range_label", "March 2026"},
      {"status_sig", sig},
      {"computed_at", 42},
      {"metrics", {{"reviews", 12}, {"avg_recall", 0.75}, {"readings", Json::array({{{"material_title", "Cells"}}})}}},
      {"reflection", {{"headline", headline}, {"summary", "s"}, {"learned", Json::array({{{"text", "ATP"}}})}}}};
  return Json{{"record", record}, {"computed", computed}}.dump();
}

// A reply as the page receives it: decoded and written back out in full.
Json as_answered(const std::string& body) { return json::to_json(json::read<cloud::api::ReflectionResponse>(body).value()); }

// `generate` asks for the March window and swaps the sync pass for a counter that reports success,
// so `passes_` tells how many answers led to a pass. The request covers 31 days, ending at
// 1772323200000 + 2678400000 = 1775001600000.
class Reflections : public test_support::AiCommandTest {
 protected:
  Result<cloud::api::ReflectionResponse> generate(bool force = false) {
    cloud::api::ReflectionRequest req{"monthly", kMonthStart, kMonthStart + 31 * config::kMsPerDay, force};
    return generate_reflection(req, api_, db(), [this](database::Database&, cloud::api::ApiClient&) {
      ++passes_;
      return Result<sync::SyncSummary>(sync::SyncSummary{});
    });
  }
  // Has no WHERE clause, so it relies on the table holding a single row. Signature, dirty flag and
  // stamp are joined as in `s1|0|5`.
  std::string row_state() {
    return db()
        .query_row("SELECT status_sig || '|' || dirty || '|' || updated_at FROM learner_reflections",
                   database::column<std::string>)
        .value();
  }
  int passes_ = 0;
};

TEST_F(Reflections, FirstAnswerIsCachedAndSyncedThenOnlyChangesAreWritten) {
  rig_.backend.script("POST", "/v1/ai/reflection", FakeReply::json(reply("s1", true)));
  auto first = generate();
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(json::to_json(*first), as_answered(reply("s1", true)));
  EXPECT_EQ(bodies("/v1/ai/reflection")[0],
            R"({"period":"monthly","range_start":1772323200000,"range_end":1775001600000,"force":false})");
  auto row = database::ReflectionsRepo::get(db(), "monthly-" + std::to_string(kMonthStart)).value();
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->dirty);
  EXPECT_EQ(json::read<cloud::api::ReflectionMetrics>(row->metrics_json).value(), first->record.metrics);
  EXPECT_EQ(json::read<cloud::api::LearnerReflection>(row->payload_json).value(), first->record.reflection);
  EXPECT_EQ(passes_, 1);

  // Puts the row in a recognisable clean state: any later write would show as a changed stamp or a
  // dirty flag.
  sql("UPDATE learner_reflections SET dirty = 0, updated_at = 5");
  // Same signature, not computed: the row must keep its stamp of 5 and no second pass may run.
  rig_.backend.script("POST", "/v1/ai/reflection", FakeReply::json(reply("s1", false, "ignored")));
  ASSERT_TRUE(generate());
  EXPECT_EQ(row_state(), "s1|0|5");
  EXPECT_EQ(passes_, 1);

  rig_.backend.script("POST", "/v1/ai/reflection", FakeReply::json(reply("s1", true, "Recomputed")));
  ASSERT_TRUE(generate(true));
  // Compares just the five characters `s1|1|`, since the stamp after them is no longer a fixed
  // number. The signature is still s1, so an equal signature does not hold back a forced,
  // recomputed answer.
  EXPECT_EQ(row_state().substr(0, 5), "s1|1|");
  EXPECT_EQ(passes_, 2);
}

TEST_F(Reflections, OfflineServesTheWindowsCachedCopy) {
  rig_.backend.script("POST", "/v1/ai/reflection", FakeReply::json(reply("s1", true)));
  auto fresh = generate().value();

  // This dropped connection stays in place for the remaining calls of the test.
  rig_.backend.on("POST", "/v1/ai/reflection", FakeReply::drop());
  auto cached = generate();
  ASSERT_TRUE(cached) << cached.error().debug();
  // The fresh answer was computed, but the cached copy must say it was not. Its label is expected
  // empty, while id, range end, metrics and reflection match the fresh record.
  EXPECT_FALSE(cached->computed);
  EXPECT_EQ(cached->record.range_label, "");
  EXPECT_EQ(cached->record.id, fresh.record.id);
  EXPECT_EQ(cached->record.range_end, fresh.record.range_end);
  EXPECT_EQ(cached->record.metrics, fresh.record.metrics);
  EXPECT_EQ(cached->record.reflection, fresh.record.reflection);
  EXPECT_EQ(passes_, 1);

  // A truncated array makes the stored metrics undecodable. The row is still found, so the error
  // is Internal, not the network failure.
  sql("UPDATE learner_reflections SET metrics_json = '[1,'");
  EXPECT_EQ(generate().error().kind(), ErrorKind::Internal);

  // With no row to fall back on, the network error itself reaches the caller.
  sql("DELETE FROM learner_reflections");
  EXPECT_EQ(generate().error().kind(), ErrorKind::Network);
}

TEST_F(Reflections, OtherFailuresAndSignedOutIgnoreTheCache) {
  rig_.backend.script("POST", "/v1/ai/reflection", FakeReply::json(reply("s1", true)));
  ASSERT_TRUE(generate());
  // A cached row exists from the call above, yet a 502 is reported as it is: the backend did
  // answer, unlike a dropped connection.
  rig_.backend.on("POST", "/v1/ai/reflection", FakeReply::with_status(502, "bad gateway"));
  EXPECT_EQ(generate().error().fmt(), "backend error: 502: bad gateway");
  sign_out();
  EXPECT_EQ(generate().error().kind(), ErrorKind::Unauthorized);
}

TEST_F(Reflections, CommandAnswersThroughJsonAndAFailedPassDoesNotMatter) {
  rig_.backend.on("POST", "/v1/ai/reflection", FakeReply::json(reply("s1", true)));
  const Json out =
      ok("ai_generate_reflection", R"({"req":{"period":"yearly","range_start":1,"range_end":2,"force":true}})");
  // The request names a yearly window and the scripted reply a monthly one. The command hands back
  // the reply's record without matching it to the request.
  EXPECT_EQ(out, as_answered(reply("s1", true)));
  EXPECT_EQ(out["record"]["metrics"]["assessment_avg"], nullptr);
  EXPECT_EQ(bodies("/v1/ai/reflection")[0], R"({"period":"yearly","range_start":1,"range_end":2,"force":true})");
  // `range_end` and `force` are absent, so the arguments are refused with a plain string instead
  // of an error object.
  EXPECT_TRUE(call("ai_generate_reflection", R"({"req":{"period":"daily","range_start":1}})").error.is_string());
}

}  // namespace
}  // namespace tess::commands
