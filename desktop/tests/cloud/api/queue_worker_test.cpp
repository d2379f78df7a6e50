// The AI request queue worker over a real local store and the fake backend: row states and
// event order across passes, the selection window, payload shapes, per-kind reply handlers and
// the loop's pacing in virtual time.

#include <gtest/gtest.h>

#include <atomic>

#include "cloud/api/generated_reply.hpp"
#include "cloud/api/queue_worker.hpp"
#include "database/user_switch.hpp"
#include "fakes/api_fixture.hpp"
#include "support/temp_dir.hpp"
#include "telemetry/log.hpp"

namespace tess::cloud::api::queue_worker {
namespace {

using test_support::ApiRig;
using test_support::FakeReply;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The shortest reply the flashcard record accepts: a card needs front and back, while left-out
// tags read as an empty list. Tests that need a request to succeed answer with it.
constexpr const char* kCards = R"({"cards":[{"front":"f","back":"b"}]})";

// Each test gets its own directory, store, signed-in rig, event bus and clock, so no row or event
// carries over from one test to the next. The workers built here share those members, which is why
// a test can change the store, the tokens or the bus between two passes of the same worker.
class QueueFixture : public ::testing::Test {
 protected:
  // A store that does not open throws, which ends the test before its body uses an empty db_. The
  // sign-in is part of the setup because a signed-out pass sends nothing, so the other tests would
  // see no traffic at all.
  QueueFixture() {
    auto opened = database::Database::open(dir_.path());
    if (!opened) throw std::runtime_error(opened.error().fmt());
    db_.emplace(std::move(*opened));
    rig_.sign_in();
  }
  // Closes the store before any other member is destroyed, and so while its directory still
  // exists.
  ~QueueFixture() override { db_.reset(); }

  const database::Database& db() const { return *db_; }

  // Without handlers a readable reply still completes its row; nothing else is stored. Handlers
  // usually capture locals of the test by reference, so those locals have to be declared before
  // the worker and outlive its passes.
  QueueWorker worker(ReplyHandlers handlers = {}) { return QueueWorker(db(), rig_.client(), bus_, handlers, clock_); }

  // Returns the row as enqueue reported it, not as read back from the store; use row() to see what
  // later passes made of it. Nothing is emitted here, so a test's event list starts with the
  // worker's own events.
  AiQueueRow park(std::string kind, std::string payload) {
    clock_.advance(1);  // distinct creation times, oldest first
    auto row = enqueue(db(), kind, std::move(payload), clock_);
    EXPECT_TRUE(row) << row.error().fmt();
    return *row;
  }

  // Reads the row afresh on each call, so a result taken before a pass does not change with it.
  // The id must be that of a parked row, since value() is called without a check.
  AiQueueRow row(const std::string& id) const {
    return db()
        .query_row(
            "SELECT request_id, kind, payload_json, status, retries, created_at, last_attempt_at, error "
            "FROM ai_request_queue WHERE request_id = ?1",
            database::read_record<AiQueueRow>, id)
        .value();
  }

  // Names in order of emission. Comparing the whole list also catches an extra or a repeated
  // event, which a search for one name would miss.
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : bus_.events()) out.push_back(e.name);
    return out;
  }

  // Declared first and therefore destroyed last: the directory has to outlive the database opened
  // in it.
  test_support::TempDir dir_;
  std::optional<database::Database> db_;
  ApiRig rig_;
  events::RecordingEventBus bus_;
  // Moves only when a test or park() advances it, so attempt times can be compared for equality
  // instead of within a range.
  config::ManualClock clock_{1'700'000'000'000};
};

TEST_F(QueueFixture, EnqueueMakesAPendingRowAndAnnouncesIt) {
  auto r = park("flashcards", R"({"chunk":"c","count":10,"material_id":null})");
  // A UUID in text form has 32 hex digits and 4 hyphens. Groups of 8 and 4 digits with their
  // hyphens fill positions 0 to 13, so position 14 is the version digit, here 4 for a random id.
  EXPECT_EQ(r.request_id.size(), 36u);
  EXPECT_EQ(r.request_id[14], '4');
  // Comparing the written records covers every field at once: what enqueue returned is what the
  // store holds.
  EXPECT_EQ(json::write(row(r.request_id)), json::write(r));
  EXPECT_EQ(r.status, "pending");
  // Announcing is a separate step, as enqueue is given no bus. A caller that parks a request has
  // to emit this event itself.
  emit_queued(bus_, r.request_id, r.kind);
  ASSERT_EQ(bus_.events().size(), 1u);
  EXPECT_EQ(bus_.events()[0].name, "ai:queued");
  EXPECT_EQ(bus_.events()[0].payload, R"({"request_id":")" + r.request_id + R"(","kind":"flashcards"})");
}

TEST_F(QueueFixture, FailThenSucceedEndsCompletedWithOneFailedThenOneCompleted) {
  // In a raw string the escape stays as six characters. Reading the payload and writing it again
  // could turn it into the letter itself, so the comparison with the sent body below would notice
  // any rewriting.
  const std::string body = R"({"chunk":"caf\u00e9","count":5,"material_id":null})";
  auto parked = park("flashcards", body);
  // The scripted 500 answers the first request only; the standing reply on the next line takes
  // over from the second.
  rig_.backend.script("POST", "/v1/ai/flashcards", FakeReply::with_status(500, "boom"));
  rig_.backend.on("POST", "/v1/ai/flashcards", FakeReply::json(kCards));
  std::vector<FlashcardResponse> stored;
  ReplyHandlers handlers;
  // The return type is spelled out because a lambda cannot deduce one from the empty braces that
  // stand for success.
  handlers.flashcards = [&](const database::Database&, const AiQueueRow& r, const FlashcardResponse& reply) -> Status {
    EXPECT_EQ(r.request_id, parked.request_id);
    stored.push_back(reply);
    return {};
  };
  auto w = worker(handlers);

  ASSERT_TRUE(w.run_pass());
  auto after_first = row(parked.request_id);
  // A failed attempt leaves the row pending, which is what lets a later pass pick it up. Only the
  // retry count, the error and the attempt time change.
  EXPECT_EQ(after_first.status, "pending");
  EXPECT_EQ(after_first.retries, 1);
  EXPECT_EQ(after_first.error, "backend error: 500: boom");
  EXPECT_EQ(after_first.last_attempt_at, clock_.now_ms());

  // Without this step both attempts would carry the same time, and the check on last_attempt_at
  // below could not tell the second from the first.
  clock_.advance(30'000);
  ASSERT_TRUE(w.run_pass());
  auto done = row(parked.request_id);
  EXPECT_EQ(done.status, "completed");
  // Retries counts failures, so the successful attempt leaves it at 1, while the error of the
  // earlier failure is cleared.
  EXPECT_EQ(done.retries, 1);
  EXPECT_EQ(done.error, std::nullopt);
  EXPECT_EQ(done.last_attempt_at, clock_.now_ms());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].cards[0].front, "f");

  EXPECT_EQ(event_names(), (std::vector<std::string>{"ai:failed", "ai:completed"}));
  EXPECT_EQ(bus_.events()[0].json()["error"], "backend error: 500: boom");
  EXPECT_FALSE(bus_.events()[1].json().contains("error"));
  // The stored text goes out unchanged, byte for byte.
  auto sent = rig_.backend.requests_to("POST", "/v1/ai/flashcards");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, body);

  // Completed rows are never sent again.
  ASSERT_TRUE(w.run_pass());
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/flashcards"), 2u);
}

// Ten rows are parked and each attempt fails, so the failed rows are still pending when the pass
// ends. Exactly eight requests show that the pass neither goes on to rows 8 and 9 nor tries a
// failed row again within the same pass.
TEST_F(QueueFixture, AtMostEightOldestRowsPerPass) {
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(park("grade", R"({"n":)" + std::to_string(i) + "}").request_id);
  rig_.backend.on("POST", "/v1/ai/grade", FakeReply::with_status(503));
  auto w = worker();
  ASSERT_TRUE(w.run_pass());
  auto sent = rig_.backend.requests_to("POST", "/v1/ai/grade");
  ASSERT_EQ(sent.size(), 8u);
  // The number in each body is the parking order, so this checks that the oldest go first and that
  // they go in sequence.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(sent[i].body, R"({"n":)" + std::to_string(i) + "}");
  EXPECT_EQ(row(ids[8]).retries, 0);
  EXPECT_EQ(row(ids[9]).retries, 0);
}

// Eight exhausted rows are as many as one pass selects. If the limit were applied before the retry
// filter, they would fill the window in each pass and the ninth, newer row would never go out.
TEST_F(QueueFixture, ExhaustedRowsNeitherSentNorTouchedAndDoNotStarveNewerOnes) {
  std::vector<std::string> old;
  for (int i = 0; i < 8; ++i) old.push_back(park("assessment", R"({"materials":["old"]})").request_id);
  // Has no WHERE clause, so it must run before the fresh row is parked or that row would be
  // exhausted too.
  ASSERT_TRUE(db().execute("UPDATE ai_request_queue SET retries = 8, error = 'gave up'"));
  auto fresh = park("assessment", R"({"materials":["new"]})");
  rig_.backend.on("POST", "/v1/ai/assessment", FakeReply::json(R"({"title":"T","questions":[]})"));
  auto w = worker();
  ASSERT_TRUE(w.run_pass());

  auto sent = rig_.backend.requests_to("POST", "/v1/ai/assessment");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"materials":["new"]})");
  EXPECT_EQ(row(fresh.request_id).status, "completed");
  for (const auto& id : old) {
    auto r = row(id);
    EXPECT_EQ(r.retries, 8);
    EXPECT_EQ(r.error, "gave up");
    // The update above did not set an attempt time, so an empty one shows that the pass wrote
    // nothing to these rows.
    EXPECT_EQ(r.last_attempt_at, std::nullopt);
  }
  EXPECT_EQ(event_names(), (std::vector<std::string>{"ai:completed"}));
}

// Ten passes give eight requests: retries goes from 0 to 8, and passes nine and ten find nothing
// to send. The clock stands still throughout, so a failed row is eligible again at once; the
// spacing of attempts comes from the loop, not from the row.
TEST_F(QueueFixture, EighthFailureIsTheLastAttempt) {
  auto parked = park("grade", "{}");
  rig_.backend.on("POST", "/v1/ai/grade", FakeReply::with_status(500));
  auto w = worker();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(w.run_pass());
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/grade"), 8u);
  EXPECT_EQ(row(parked.request_id).retries, 8);
  // There is no separate status for a row that ran out of attempts. It stays pending, and the
  // retry count alone keeps it from being selected.
  EXPECT_EQ(row(parked.request_id).status, "pending");
  EXPECT_EQ(bus_.named("ai:failed").size(), 8u);
}

TEST_F(QueueFixture, PayloadShapesAndKinds) {
  rig_.backend.on("POST", "/v1/ai/grade",
                  FakeReply::json(R"({"score":0.5,"feedback":[],"comprehension_summary":"s"})"));
  // A payload may be the bare request or an envelope of kind and body. From an envelope only the
  // body is sent, and its kind has to agree with the kind of the row.
  auto envelope = park("grade", R"({"kind":"grade","body":{"assessment":1}})");
  auto mismatched = park("grade", R"({"kind":"flashcards","body":{}})");
  auto not_json = park("flashcards", "{not json");
  auto unknown = park("insights", "{}");
  auto w = worker();
  ASSERT_TRUE(w.run_pass());

  auto sent = rig_.backend.requests_to("POST", "/v1/ai/grade");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"assessment":1})");
  EXPECT_EQ(row(envelope.request_id).status, "completed");
  EXPECT_EQ(row(mismatched.request_id).retries, 1);
  // rfind with position 0 matches at the start only, so this is a prefix check. It fixes the class
  // of the error and leaves the rest of the wording free.
  EXPECT_EQ(row(mismatched.request_id).error->rfind("invalid input: ", 0), 0u);
  EXPECT_EQ(row(not_json.request_id).error->rfind("internal error: ", 0), 0u);
  EXPECT_EQ(row(unknown.request_id).error, "invalid input: unknown ai kind: insights");
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/flashcards"), 0u);
  // The three unusable rows fail locally, without a request, yet each counts as an attempt and
  // gets its own event. One bad row does not keep the pass from reaching the next.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"ai:completed", "ai:failed", "ai:failed", "ai:failed"}));
}

TEST_F(QueueFixture, NoteRequestsGoToTheirEndpointAndTheDraftToItsHandler) {
  // The note payload has its own shape: the request for the backend sits beside the id of the
  // note. The id is not sent; it is handed to the note handler together with the draft.
  auto parked = park("note", R"({"note_id":"n-1","request":{"text":"highlight","existing_folders":["Bio"],"topic_hints":[]}})");
  rig_.backend.on("POST", "/v1/ai/note", FakeReply::json(R"({"title":"T","summary_md":"S","folder":"Bio"})"));
  std::string seen_note;
  ReplyHandlers handlers;
  handlers.note = [&](const database::Database&, const AiQueueRow&, const std::string& note_id,
                      const NoteDraft& draft) -> Status {
    seen_note = note_id + ":" + draft.title;
    return {};
  };
  auto w = worker(handlers);
  ASSERT_TRUE(w.run_pass());
  auto sent = rig_.backend.requests_to("POST", "/v1/ai/note");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"text":"highlight","existing_folders":["Bio"],"topic_hints":[]})");
  EXPECT_EQ(seen_note, "n-1:T");
  EXPECT_EQ(row(parked.request_id).status, "completed");
}

// The handler's writes and the completion stand or fall together. If the handler reports an error,
// the attempt counts as failed and its insert is undone, so a later attempt does not meet
// half-stored results.
TEST_F(QueueFixture, CompletedOnlyAfterTheHandlerSucceeded) {
  auto parked = park("flashcards", R"({"chunk":"c"})");
  rig_.backend.on("POST", "/v1/ai/flashcards", FakeReply::json(kCards));
  ReplyHandlers handlers;
  handlers.flashcards = [](const database::Database& store, const AiQueueRow&, const FlashcardResponse&) -> Status {
    // What the handler stored before it failed is taken back with it.
    if (auto n = store.execute("INSERT INTO sessions (id, started_at, updated_at) VALUES ('half', 1, 1)"); !n) {
      // A failing insert would report its own error text. The row showing disk full below
      // therefore also proves that the insert had worked and was then rolled back.
      return fail(n.error());
    }
    return fail(AppError::database("disk full"));
  };
  auto w = worker(handlers);
  ASSERT_TRUE(w.run_pass());
  EXPECT_EQ(row(parked.request_id).status, "pending");
  EXPECT_EQ(row(parked.request_id).error, "database error: disk full");
  EXPECT_EQ(db().query_row("SELECT COUNT(*) FROM sessions", database::column<std::int64_t>).value(), 0);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"ai:failed"}));
}

// The backend did the work it answered for: a replay whose reply holds no usable result (not the
// record, or past the size cap, here a small one) is not sent again, and ends with that said.
TEST_F(QueueFixture, AReplyWithoutAUsableResultEndsTheRequest) {
  auto capped = test_support::ApiRig::fast_settings();
  capped.max_reply_bytes = 4096;
  // The first body has a card without back. The second is valid JSON, an empty card list padded
  // with 8192 spaces, so only its length, 8204 bytes against a cap of 4096, makes it unusable.
  const std::pair<const char*, std::string> unusable[] = {
      {"not the record", R"({"cards":[{"front":"f"}]})"},
      {"past the size cap", R"({"cards":[)" + std::string(8192, ' ') + "]}"},
  };
  for (const auto& [label, body] : unusable) {
    SCOPED_TRACE(label);
    // The log and the bus are emptied so that the counts below start at zero for each case. The
    // row of the previous case stays in the store, but as completed it is not selected again.
    rig_.backend.clear_log();
    bus_.clear();
    auto parked = park("flashcards", R"({"chunk":"c"})");
    rig_.backend.on("POST", "/v1/ai/flashcards", FakeReply::json(body));
    QueueWorker w(db(), rig_.client(capped), bus_, {}, clock_);
    ASSERT_TRUE(w.run_pass());
    ASSERT_TRUE(w.run_pass());
    EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/flashcards"), 1u);
    const auto r = row(parked.request_id);
    const std::string said = "backend error: " + std::string(kUnusableReplyText);
    // Completed together with an error is how a request that ended without a result is stored: no
    // pass selects it again, and no retry is counted. The event is still ai:failed, so status
    // alone does not tell success from failure.
    EXPECT_EQ(r.status, "completed");
    EXPECT_EQ(r.retries, 0);
    EXPECT_EQ(r.error, said);
    ASSERT_EQ(event_names(), (std::vector<std::string>{"ai:failed"}));
    EXPECT_EQ(bus_.events()[0].json()["error"], said);
  }
}

// A request whose subject is gone (as the handlers tell it) is ended, not sent: before it goes
// out, and, when it went while the subject still was there, before its reply is stored.
TEST_F(QueueFixture, ARequestWhoseSubjectIsGoneIsEndedNotRetried) {
  std::atomic<bool> gone_before{true};
  std::atomic<bool> gone_after{false};
  std::atomic<int> stored{0};
  ReplyHandlers handlers;
  handlers.flashcards = [&](const database::Database&, const AiQueueRow&, const FlashcardResponse&) -> Status {
    ++stored;
    return {};
  };
  // A returned text means the subject is gone and becomes the error of the row; an empty optional
  // lets the request go on.
  handlers.subject_gone = [&](const database::Database&, const AiQueueRow&) -> Result<std::optional<std::string>> {
    if (gone_before || gone_after) return std::optional<std::string>("Its material has been deleted.");
    return std::optional<std::string>{};
  };
  rig_.backend.on("POST", "/v1/ai/flashcards", [&](const test_support::LoggedRequest&) {
    // With gone_before false, the check before sending finds the subject present; this flag then
    // makes the check after the reply find it gone. One request goes out, and its cards do not
    // reach the handler.
    gone_after = true;  // deleted while the request was out
    return FakeReply::json(kCards);
  });
  auto w = worker(handlers);
  const auto before = park("flashcards", R"({"chunk":"before"})");
  ASSERT_TRUE(w.run_pass());
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/flashcards"), 0u);

  gone_before = false;
  const auto during = park("flashcards", R"({"chunk":"during"})");
  ASSERT_TRUE(w.run_pass());
  ASSERT_TRUE(w.run_pass());
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/flashcards"), 1u);
  EXPECT_EQ(stored, 0);
  for (const auto& id : {before.request_id, during.request_id}) {
    const auto r = row(id);
    EXPECT_EQ(r.status, "completed");
    EXPECT_EQ(r.retries, 0);
    EXPECT_EQ(r.error, "Its material has been deleted.");
  }
  EXPECT_EQ(event_names(), (std::vector<std::string>{"ai:failed", "ai:failed"}));
}

TEST_F(QueueFixture, SignedOutPassSendsNothing) {
  park("flashcards", R"({"chunk":"c"})");
  ASSERT_TRUE(rig_.tokens->clear());
  auto w = worker();
  // Being signed out is not an error: the pass reports success and leaves the queue as it is.
  ASSERT_TRUE(w.run_pass());
  EXPECT_TRUE(rig_.backend.requests().empty());
  EXPECT_TRUE(bus_.events().empty());
}

// Requests belong to the account that parked them: while the account is unsettled (a sign-in
// whose account read failed), the local content and its parked requests may still be another
// account's, so nothing is sent.
TEST_F(QueueFixture, NothingIsSentWhileTheAccountIsUnsettled) {
  auto parked = park("flashcards", R"({"chunk":"c"})");
  auto mark = database::mark_account_unsettled(db());
  ASSERT_TRUE(mark);
  auto w = worker();
  ASSERT_TRUE(w.run_pass());
  EXPECT_TRUE(rig_.backend.requests().empty());
  EXPECT_TRUE(bus_.events().empty());
  EXPECT_EQ(row(parked.request_id).retries, 0);

  // Settling takes the mark returned earlier. The same worker then sends on its next pass, so the
  // account state is looked up per pass and not kept from construction.
  ASSERT_TRUE(database::settle_account(db(), "learner@example.com", *mark));
  rig_.backend.on("POST", "/v1/ai/flashcards", FakeReply::json(kCards));
  ASSERT_TRUE(w.run_pass());
  EXPECT_EQ(row(parked.request_id).status, "completed");
}

// A pass begun in one session never sends under the tokens of the next: when another sign-in
// (or a sign-out) happens while it runs, the rest of the rows wait, and no attempt is counted. The
// reply of the request on its way meanwhile arrives after its session ended: it is not stored.
TEST_F(QueueFixture, APassStopsWhenItsSessionEnds) {
  auto first = park("grade", R"({"n":1})");
  auto second = park("grade", R"({"n":2})");
  int answered = 0;
  rig_.backend.on("POST", "/v1/ai/grade", [&](const test_support::LoggedRequest&) {
    // Someone else signs in while the first request is on its way.
    if (++answered == 1) rig_.sign_in("someone-else@example.com");
    // The reply itself is a good one, so only the changed session can explain why the first row is
    // not completed.
    return FakeReply::json(R"({"score":1.0,"feedback":[],"comprehension_summary":"s"})");
  });
  auto w = worker();
  ASSERT_TRUE(w.run_pass());
  auto sent = rig_.backend.requests_to("POST", "/v1/ai/grade");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].account, "learner@example.com");
  // Neither row is charged: the first had its request sent but its reply dropped, the second was
  // not sent at all. Both look as they did when parked.
  for (const auto* parked : {&first, &second}) {
    EXPECT_EQ(row(parked->request_id).status, "pending");
    EXPECT_EQ(row(parked->request_id).retries, 0);
  }
  EXPECT_TRUE(event_names().empty());
}

TEST_F(QueueFixture, AFailedAttemptWhoseSessionEndedIsNotCounted) {
  auto parked = park("grade", "{}");
  rig_.backend.on("POST", "/v1/ai/grade", [&](const test_support::LoggedRequest&) {
    (void)rig_.tokens->clear();  // signed out meanwhile
    return FakeReply::with_status(401);
  });
  auto w = worker();
  ASSERT_TRUE(w.run_pass());
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/grade"), 1u);
  // The sign-out left no tokens, so the 401 does not lead to a refresh call either.
  EXPECT_EQ(rig_.backend.count("POST", "/v1/auth/refresh"), 0u);
  EXPECT_EQ(row(parked.request_id).retries, 0);
  EXPECT_TRUE(bus_.events().empty());
}

TEST_F(QueueFixture, FailedUpdateStillEmitsAndFailedEmissionDoesNotStopThePass) {
  auto a = park("flashcards", R"({"chunk":"a"})");
  auto b = park("flashcards", R"({"chunk":"b"})");
  rig_.backend.on("POST", "/v1/ai/flashcards", FakeReply::json(kCards));
  // The trigger blocks updates only. Rows can still be selected and sent, so the failure comes at
  // the point where the outcome is written.
  ASSERT_TRUE(db().execute(
      "CREATE TRIGGER queue_read_only BEFORE UPDATE ON ai_request_queue BEGIN SELECT RAISE(ABORT, 'read only'); END"));
  auto w = worker();
  ASSERT_TRUE(w.run_pass());
  // The completion could not be written, so nothing was kept: each attempt is told as failed.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"ai:failed", "ai:failed"}));
  EXPECT_EQ(row(a.request_id).status, "pending");
  // The retry count could not be written either, so both rows are still eligible once the trigger
  // is dropped.
  EXPECT_EQ(row(a.request_id).retries, 0);

  ASSERT_TRUE(db().execute("DROP TRIGGER queue_read_only"));
  // From here on each emission fails. That the second row completes too shows the pass carried on
  // after the first failed emission.
  bus_.fail_with("window gone");
  ASSERT_TRUE(w.run_pass());
  EXPECT_EQ(row(a.request_id).status, "completed");
  EXPECT_EQ(row(b.request_id).status, "completed");
}

TEST_F(QueueFixture, WorkerLoopPacesItsPassesInVirtualTime) {
  park("grade", "{}");
  rig_.backend.on("POST", "/v1/ai/grade", FakeReply::with_status(500));
  runtime::ManualTimer timer;
  // The first pass is due 5000 ms after the start and the next 30000 ms after that. The steps
  // below stop one millisecond short of each and then cross it, at 4999 and 5000, then 34999 and
  // 35000.
  auto loop = drain_ai_queue(timer, {}, std::make_shared<QueueWorker>(worker()));
  timer.advance(milliseconds(4999));
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/grade"), 0u);
  timer.advance(milliseconds(1));
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/grade"), 1u);
  timer.advance(milliseconds(29999));
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/grade"), 1u);
  timer.advance(milliseconds(1));
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/grade"), 2u);
  loop->stop();
  // Long enough for ten more passes, and the row has six attempts left, so a loop still running
  // would show up in the count.
  timer.advance(seconds(300));
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/grade"), 2u);
}

TEST_F(QueueFixture, AFailedSelectionIsLoggedAtDebug) {
  tess::telemetry::ScopedCapture capture;
  // Without its table the selection itself fails, before any row or request is involved. The
  // capture above has to exist before the timer reaches the first pass.
  ASSERT_TRUE(db().execute("DROP TABLE ai_request_queue"));
  runtime::ManualTimer timer;
  auto loop = drain_ai_queue(timer, {}, std::make_shared<QueueWorker>(worker()));
  timer.advance(seconds(5));
  EXPECT_TRUE(capture.contains(tess::telemetry::Level::Debug, "ai queue drain tick error"));
  loop->stop();
}

}  // namespace
}  // namespace tess::cloud::api::queue_worker
