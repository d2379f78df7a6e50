// KWL charts and structured documents: the cache is written only when the answer differs from
// it, serves the page while the backend cannot be reached, and a written document starts one
// background sync.

#include "commands/ai_fixture.hpp"
#include "database/cached.hpp"

namespace tess::commands {
namespace {

using json::Json;
using test_support::FakeReply;

// Material, signature and computed flag are the parts that vary, since they decide which row is
// written and whether it is rewritten. Everything else is fixed, so two calls with the same
// arguments give equal JSON to compare against.
std::string chart_reply(const std::string& material, const std::string& sig, bool computed) {
  Json chart = {{"material_id", material},
                {"material_title", "Cells"},
                {"mastery", 0.4},
                {"policy_action", "review"},
                {"status_sig", sig},
                {"computed_at", 1000},
                {"know", Json::array({{{"text", "ATP"}, {"note", nullptr}}})},
                {"want", Json::array()},
                {"learned", Json::array()},
                {"summary", "s"}};
  return Json{{"chart", chart}, {"computed", computed}}.dump();
}

// Works like chart_reply, with the signature in source_sig. The markdown can be replaced because
// an empty text has a caching rule of its own.
std::string document_reply(const std::string& material, const std::string& sig, bool computed,
                           const std::string& markdown = "# Cells") {
  Json doc = {{"material_id", material},
              {"material_title", "Cells"},
              {"title", "Cell biology"},
              {"doc_type", "notes"},
              {"outline",
               {{"doc_type", "notes"},
                {"rationale", "r"},
                {"sections", Json::array({{{"heading", "Intro"}, {"purpose", "p"}}})},
                {"conventions", Json::array({"c"})}}},
              {"markdown", markdown},
              {"source_sig", sig},
              {"segment_count", 2},
              {"computed_at", 2000}};
  return Json{{"document", doc}, {"computed", computed}}.dump();
}

class AiDocuments : public test_support::AiCommandTest {
 protected:
  // Packs signature, dirty flag and update time into one string, so a single comparison shows
  // whether a row was touched. "s1|0|5" is signature s1, clean, updated at 5.
  std::string kwl_row(const std::string& id) {
    return db()
        .query_row("SELECT status_sig || '|' || dirty || '|' || updated_at FROM kwl_charts WHERE id = ?1",
                   database::column<std::string>, id)
        .value();
  }
  std::int64_t count(const std::string& table) { return scalar("SELECT COUNT(*) FROM " + table); }
};

TEST_F(AiDocuments, KwlCacheIsRewrittenOnlyWhenTheAnswerChanged) {
  const std::string req = R"({"req":{"material_id":"m1"}})";
  rig_.backend.script("POST", "/v1/ai/kwl", FakeReply::json(chart_reply("m1", "s1", true)));
  const Json first = ok("ai_generate_kwl", req);
  EXPECT_EQ(first, Json::parse(chart_reply("m1", "s1", true)));
  // force is sent as false when the page leaves it out, whereas a missing title is not sent at
  // all.
  EXPECT_EQ(bodies("/v1/ai/kwl")[0], R"({"material_id":"m1","force":false})");
  auto row = database::KwlRepo::get(db(), "m1").value();
  ASSERT_TRUE(row);
  // The cached payload is the chart object alone. The computed flag belongs to one answer and is
  // not stored.
  EXPECT_EQ(Json::parse(row->payload_json), first["chart"]);
  EXPECT_TRUE(row->dirty);

  // The same signature, not recomputed: the row stays as it is, clean after a sync.
  sql("UPDATE kwl_charts SET dirty = 0, updated_at = 5");
  rig_.backend.script("POST", "/v1/ai/kwl", FakeReply::json(chart_reply("m1", "s1", false)));
  EXPECT_EQ(ok("ai_generate_kwl", req)["computed"], false);
  // Any rewrite would have set the dirty flag and replaced the planted time 5, so an equal string
  // proves that nothing was written.
  EXPECT_EQ(kwl_row("m1"), "s1|0|5");

  // Recomputed with the same signature, or a new signature: rewritten.
  rig_.backend.script("POST", "/v1/ai/kwl", FakeReply::json(chart_reply("m1", "s1", true)));
  ok("ai_generate_kwl", req);
  // The signature is still s1, so the computed flag alone caused this write.
  EXPECT_NE(kwl_row("m1"), "s1|0|5");
  sql("UPDATE kwl_charts SET dirty = 0, updated_at = 5");
  rig_.backend.script("POST", "/v1/ai/kwl", FakeReply::json(chart_reply("m1", "s2", false)));
  ok("ai_generate_kwl", req);
  // The first five characters cover the signature and the dirty flag. The update time after them
  // comes from the clock and is left out.
  EXPECT_EQ(kwl_row("m1").substr(0, 5), "s2|1|");
  EXPECT_TRUE(spawned_.empty());  // the chart goes with the next pass
}

TEST_F(AiDocuments, KwlAnswerForAnotherMaterialIsCachedUnderTheAnsweredId) {
  rig_.backend.on("POST", "/v1/ai/kwl", FakeReply::json(chart_reply("m2", "s", false)));
  ok("ai_generate_kwl", R"({"req":{"material_id":"m1","material_title":"Cells","force":true}})");
  EXPECT_EQ(bodies("/v1/ai/kwl")[0], R"({"material_id":"m1","material_title":"Cells","force":true})");
  // The request asked for m1 but the answer names m2. Filing it under m1 would later serve one
  // material's chart for another.
  EXPECT_FALSE(database::KwlRepo::get(db(), "m1").value());
  EXPECT_TRUE(database::KwlRepo::get(db(), "m2").value());
}

TEST_F(AiDocuments, KwlOfflineServesTheCachedChart) {
  rig_.backend.script("POST", "/v1/ai/kwl", FakeReply::json(chart_reply("m1", "s1", true)));
  const Json fresh = ok("ai_generate_kwl", R"({"req":{"material_id":"m1"}})");

  // From here on the connection is dropped without a reply, which is the kind of failure that lets
  // the cache answer.
  rig_.backend.on("POST", "/v1/ai/kwl", FakeReply::drop());
  const Json cached = ok("ai_generate_kwl", R"({"req":{"material_id":"m1"}})");
  EXPECT_EQ(cached["chart"], fresh["chart"]);
  // The stored reply said computed was true, but an answer from the cache reports false because
  // nothing was computed for this call.
  EXPECT_EQ(cached["computed"], false);

  // A blank id is still sent; offline it finds nothing and the Network error comes back.
  EXPECT_EQ(call("ai_generate_kwl", R"({"req":{"material_id":" "}})").error["kind"], "Network");
  // The three requests are the first fetch, the offline repeat and the blank id, so the cache is
  // consulted after an attempt to send and not instead of it.
  EXPECT_EQ(bodies("/v1/ai/kwl").size(), 3u);

  sql("UPDATE kwl_charts SET payload_json = '{broken'");
  // A row that is found but cannot be parsed is reported as Internal, not as the Network error
  // that led to the cache.
  EXPECT_EQ(call("ai_generate_kwl", R"({"req":{"material_id":"m1"}})").error["kind"], "Internal");
  EXPECT_EQ(queued_rows(), 0);
}

TEST_F(AiDocuments, KwlOtherFailuresIgnoreTheCache) {
  rig_.backend.script("POST", "/v1/ai/kwl", FakeReply::json(chart_reply("m1", "s1", true)));
  ok("ai_generate_kwl", R"({"req":{"material_id":"m1"}})");
  rig_.backend.on("POST", "/v1/ai/kwl", FakeReply::with_status(429));
  // The backend did answer, so the cached chart is not used even though it exists. The reply
  // carries no retry time, and the message is then "later".
  EXPECT_EQ(error("ai_generate_kwl", R"({"req":{"material_id":"m1"}})"), R"({"kind":"RateLimited","message":"later"})");
  sign_out();
  EXPECT_EQ(error("ai_generate_kwl", R"({"req":{"material_id":"m1"}})"), R"({"kind":"Unauthorized"})");
}

TEST_F(AiDocuments, DocumentIsCachedOnceAndStartsOneSync) {
  const std::string req =
      R"({"req":{"material_id":"m1","segments":[{"id":"p2","text":"second"},{"id":"p1","page":4,"text":"first"}]}})";
  // computed is false, yet the first answer is written because there is no row to compare it with.
  rig_.backend.on("POST", "/v1/ai/document", FakeReply::json(document_reply("m1", "sig", false)));
  const Json out = ok("ai_structure_document", req);
  EXPECT_EQ(out, Json::parse(document_reply("m1", "sig", false)));
  // Segments go in the order given; a missing page is left out.
  EXPECT_EQ(bodies("/v1/ai/document")[0],
            R"({"material_id":"m1","segments":[{"id":"p2","text":"second"},{"id":"p1","page":4,"text":"first"}],)"
            R"("force":false})");
  auto row = database::DocumentsRepo::get(db(), "m1").value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->markdown, "# Cells");
  EXPECT_EQ(row->segment_count, 2);
  EXPECT_EQ(Json::parse(row->outline_json), out["document"]["outline"]);
  // Unlike a chart, a written document does not wait for the next pass.
  EXPECT_EQ(spawned_.size(), 1u);

  // An unchanged repeat writes nothing and starts nothing.
  sql("UPDATE material_documents SET dirty = 0, updated_at = 5");
  ok("ai_structure_document", req);
  // Dirty 0 plus time 5 gives 5. A rewrite would have set dirty to 1 and brought in the current
  // time, so one sum checks both columns.
  EXPECT_EQ(scalar("SELECT dirty + updated_at FROM material_documents WHERE id = 'm1'"), 5);
  EXPECT_EQ(spawned_.size(), 1u);

  // Recomputed: written again, one more sync.
  rig_.backend.on("POST", "/v1/ai/document", FakeReply::json(document_reply("m1", "sig", true)));
  ok("ai_structure_document", req);
  EXPECT_EQ(scalar("SELECT dirty FROM material_documents WHERE id = 'm1'"), 1);
  EXPECT_EQ(spawned_.size(), 2u);
}

TEST_F(AiDocuments, DocumentWithoutMarkdownIsAnsweredButNeverCached) {
  // A new signature and computed true would each cause a write on their own, so the empty markdown
  // must be what prevents it.
  rig_.backend.on("POST", "/v1/ai/document", FakeReply::json(document_reply("m1", "new", true, "")));
  const Json out = ok("ai_structure_document", R"({"req":{"material_id":"m1"}})");
  EXPECT_EQ(out["document"]["markdown"], "");
  EXPECT_EQ(count("material_documents"), 0);
  // The sync follows the write, not the answer, so a document that is not cached starts none.
  EXPECT_TRUE(spawned_.empty());
}

TEST_F(AiDocuments, DocumentBlankIdIsRefusedBeforeSending) {
  // The chart command sends a blank id, while this one trims and refuses it first, which is why
  // the backend log stays empty.
  EXPECT_EQ(error("ai_structure_document", R"({"req":{"material_id":" \t"}})"),
            R"({"kind":"InvalidInput","message":"material_id must not be empty"})");
  EXPECT_TRUE(rig_.backend.requests().empty());
}

TEST_F(AiDocuments, DocumentOfflineServesTheCacheEvenWithADamagedOutline) {
  rig_.backend.script("POST", "/v1/ai/document", FakeReply::json(document_reply("m1", "sig", false)));
  ok("ai_structure_document", R"({"req":{"material_id":"m1"}})");
  // The outline is kept as text in its own column, so it can be damaged while the markdown beside
  // it stays readable.
  sql("UPDATE material_documents SET outline_json = 'not json'");

  rig_.backend.on("POST", "/v1/ai/document", FakeReply::drop());
  // The id is sent untrimmed but looked up trimmed.
  const Json out = ok("ai_structure_document", R"({"req":{"material_id":" m1 ","material_title":"Biology"}})");
  EXPECT_EQ(bodies("/v1/ai/document").back(),
            R"({"material_id":" m1 ","material_title":"Biology","segments":[],"force":false})");
  EXPECT_EQ(out["computed"], false);
  // The title comes from this request. The document was cached with "Cells", so the caller's title
  // wins over the older one.
  EXPECT_EQ(out["document"]["material_title"], "Biology");
  EXPECT_EQ(out["document"]["markdown"], "# Cells");
  // An outline that cannot be parsed becomes an empty one with all its members present, so the
  // page still gets the shape it expects. A broken chart payload, by contrast, fails the whole
  // call.
  EXPECT_EQ(out["document"]["outline"],
            Json::parse(R"({"doc_type":"","rationale":"","sections":[],"conventions":[]})"));
  // Still the one sync from the first write: serving from the cache changes no row and starts
  // nothing.
  EXPECT_EQ(spawned_.size(), 1u);

  // With no cached row for this id there is nothing to fall back on, and the original connection
  // error is returned.
  EXPECT_EQ(call("ai_structure_document", R"({"req":{"material_id":"other"}})").error["kind"], "Network");
}

}  // namespace
}  // namespace tess::commands
