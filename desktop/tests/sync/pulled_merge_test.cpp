// How a sync pass merges pulled rows: last writer wins, the values' storage classes, rows that
// cannot be stored, rows that come before their parents, and rows of one unique key.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/api/endpoints.hpp"
#include "config/clock.hpp"
#include "sync/sync_pass_fixture.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {
namespace {

using json::Json;
using test::SyncPass;
using test_support::FakeReply;

TEST_F(SyncPass, PulledRowsMergeByLastWriterWins) {
  const auto& sessions = *cloud::api::find_synced_table("sessions");
  session("same", 100, 1, "local");
  session("older", 100, 1, "local");
  session("newer", 100, 1, "local");
  struct Case {
    Json row;
    PullOutcome outcome;
    const char* id;
    const char* title;  // nullptr: no such row
    int dirty;
  };
  const std::vector<Case> cases = {
      {{{"id", "same"}, {"started_at", 1}, {"title", "remote"}, {"updated_at", 100}}, PullOutcome::Unchanged, "same",
       "local", 1},
      {{{"id", "older"}, {"started_at", 1}, {"title", "remote"}, {"updated_at", 99}}, PullOutcome::Unchanged, "older",
       "local", 1},
      {{{"id", "newer"}, {"started_at", 1}, {"title", "remote"}, {"updated_at", 101}}, PullOutcome::Changed, "newer",
       "remote", 0},
      {{{"id", "fresh"}, {"started_at", 1}, {"title", "remote"}, {"updated_at", 1}, {"dirty", 1}, {"Title", "x"}},
       PullOutcome::Changed,
       "fresh",
       "remote",
       0},
      {{{"id", "no-time"}, {"started_at", 1}, {"title", "remote"}}, PullOutcome::Rejected, "no-time", nullptr, 0},
      {{{"started_at", 1}, {"updated_at", 1}}, PullOutcome::Rejected, "", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.dump());
    auto applied = apply_pulled_row(db(), sessions, c.row);
    ASSERT_TRUE(applied) << applied.error().debug();
    EXPECT_EQ(*applied, c.outcome);
    if (c.title == nullptr) {
      EXPECT_EQ(count("sessions", "id = '" + std::string(c.id) + "'"), 0);
    } else {
      EXPECT_EQ(text("SELECT title FROM sessions WHERE id = '" + std::string(c.id) + "'"), c.title);
      EXPECT_EQ(scalar("SELECT dirty FROM sessions WHERE id = '" + std::string(c.id) + "'"), c.dirty);
    }
  }
  // A partial update keeps the columns the row does not carry.
  ASSERT_TRUE(apply_pulled_row(db(), sessions, Json{{"id", "newer"}, {"updated_at", 102}, {"app", "other"}}));
  EXPECT_EQ(text("SELECT title || '/' || app FROM sessions WHERE id = 'newer'"), "remote/other");
}

TEST_F(SyncPass, PulledValuesMapToStorageClasses) {
  ASSERT_TRUE(apply_pulled_row(db(), *cloud::api::find_synced_table("flashcards"),
                               Json{{"id", "c1"},
                                    {"prompt", "p"},
                                    {"answer", "a"},
                                    {"ease", 3},
                                    {"stability", 2.5},
                                    {"due_at", 10},
                                    {"created_at", 1},
                                    {"updated_at", 5},
                                    {"deleted", true}}));
  EXPECT_EQ(text("SELECT typeof(ease) || typeof(stability) || typeof(due_at) || deleted FROM flashcards"),
            "realrealinteger1");
  ASSERT_TRUE(apply_pulled_row(db(), *cloud::api::find_synced_table("recommendations"),
                               Json{{"id", "r1"},
                                    {"kind", "k"},
                                    {"payload_json", "{}"},
                                    {"created_at", 1},
                                    {"dismissed", true},
                                    {"updated_at", 5},
                                    {"deleted", false}}));
  EXPECT_EQ(text("SELECT typeof(dismissed) || dismissed || deleted FROM recommendations"), "integer10");
  // Pushed back as integers.
  rig_.sign_in();
  sql("UPDATE recommendations SET dirty = 1");
  ASSERT_TRUE(pass());
  auto sent = remote_.received("recommendations");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0]["dismissed"].is_number_integer());
  EXPECT_EQ(sent[0]["dismissed"], 1);
}

// Rows another device (or anyone holding the learner's tokens) could have pushed: each is
// checked against its table's columns before it is stored, and one that fails is skipped with a
// WARN naming its table, id and column, while the rows around it are stored.
TEST_F(SyncPass, HostileRowsAreSkippedWithAWarnAndTheRestIsStored) {
  rig_.sign_in();
  const std::int64_t now = config::now_ms();
  const std::int64_t after_year_9999 = kLatestTimeMs + 1;
  struct Case {
    const char* table;
    Json row;
    const char* column;  // named in the WARN
    const char* reason;
  };
  const Json session = {{"started_at", 1}, {"updated_at", 1}};
  const auto with = [](Json base, const Json& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it) base[it.key()] = it.value();
    return base;
  };
  const Json card = {{"prompt", "p"}, {"answer", "a"}, {"due_at", 1}, {"created_at", 1}, {"updated_at", 1}};
  const std::vector<Case> cases = {
      {"notes", {{"id", "n1"}, {"source_text", "s"}, {"created_at", 1}, {"updated_at", "soon"}}, "updated_at",
       "expected an integer, got a text"},
      {"flashcards", with(card, {{"id", "c1"}, {"due_at", "tomorrow"}}), "due_at", "expected an integer, got a text"},
      {"materials", {{"id", "m1"}, {"kind", "web"}, {"created_at", "monday"}, {"updated_at", 1}}, "created_at",
       "expected an integer, got a text"},
      {"sessions", with(session, {{"id", "s1"}, {"started_at", "now"}}), "started_at",
       "expected an integer, got a text"},
      {"sessions", with(session, {{"id", "s2"}, {"deleted", 7}}), "deleted", "not 0 or 1"},
      {"sessions", with(session, {{"id", "s3"}, {"updated_at", 1e300}}), "updated_at",
       "expected an integer, got a number with a fraction or exponent"},
      {"sessions", with(session, {{"id", "s4"}, {"updated_at", after_year_9999}}), "updated_at", "time out of range"},
      {"sessions", with(session, {{"id", "s5"}, {"started_at", -5}}), "started_at", "time out of range"},
      {"sessions", with(session, {{"id", "s6"}, {"ended_at", 18446744073709551615u}}), "ended_at",
       "integer out of range"},
      {"sessions", with(session, {{"id", "s7"}, {"app", Json::object({{"a", 1}})}}), "app",
       "expected a text, got an object"},
      {"sessions", with(session, {{"id", "s8"}, {"title", Json::array()}}), "title", "expected a text, got an array"},
      {"sessions", with(session, {{"id", 5}}), "id", "expected a text, got an integer"},
      {"sessions", session, "id", "missing"},
      {"sessions", {{"id", "s9"}, {"started_at", 1}}, "updated_at", "missing"},
      {"sessions", with(session, {{"id", ""}}), "id", "empty id"},
      {"notes", {{"id", "n2"}, {"source_text", nullptr}, {"created_at", 1}, {"updated_at", 1}}, "source_text",
       "null where a value is required"},
      {"flashcards", with(card, {{"id", "c2"}, {"ease", "high"}}), "ease", "expected a number, got a text"},
      {"flashcards", with(card, {{"id", "c3"}, {"repetitions", true}}), "repetitions",
       "expected an integer, got a boolean"},
      {"recalls", {{"id", "r1"}, {"flashcard_id", "c-ok"}, {"quality", 2.5}, {"reviewed_at", 1}, {"updated_at", 1}},
       "quality", "expected an integer, got a number with a fraction or exponent"},
      {"assessments",
       {{"id", "a1"}, {"kind", "quiz"}, {"payload_json", Json::object()}, {"created_at", 1}, {"updated_at", 1}},
       "payload_json", "expected a text, got an object"},
      {"paragraph_snapshots",
       {{"id", "p1"}, {"session_id", "s-ok"}, {"hash", "h"}, {"captured_at", 1}, {"updated_at", 1}}, "",
       "refused by the store: NOT NULL constraint failed: paragraph_snapshots.text"},
  };
  // Good rows beside them, one of them written by a device whose clock runs an hour ahead.
  remote_.put("sessions", with(session, {{"id", "s-ok"}, {"updated_at", now + 3'600'000}, {"deleted", true}}));
  remote_.put("flashcards", with(card, {{"id", "c-ok"}, {"due_at", now + 400LL * 86'400'000}}));
  for (const auto& c : cases) remote_.put(c.table, c.row);
  remote_.put("notes", {{"id", "n-ok"}, {"source_text", "s"}, {"created_at", 1}, {"updated_at", 1}});

  telemetry::ScopedCapture log;
  auto r = pass();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->pulled, 3u);
  EXPECT_EQ(text("SELECT group_concat(id, ',') FROM sessions"), "s-ok");
  EXPECT_EQ(text("SELECT group_concat(id, ',') FROM flashcards"), "c-ok");
  EXPECT_EQ(text("SELECT group_concat(id, ',') FROM notes"), "n-ok");
  EXPECT_EQ(count("materials") + count("recalls") + count("assessments") + count("paragraph_snapshots"), 0);

  // Tables are pulled in sync's order, so the WARNs are compared as a set.
  std::multiset<std::string> expected;
  for (const auto& c : cases) {
    const auto id = c.row.find("id");
    const Json logged = id != c.row.end() && id->is_string() ? *id : Json(nullptr);
    expected.insert(Json{c.table, logged, c.column, c.reason}.dump());
  }
  std::multiset<std::string> seen;
  for (const auto& w : log.find("skipped a pulled row that cannot be stored")) {
    EXPECT_EQ(w.level, telemetry::Level::Warn);
    seen.insert(Json{w.fields["table"], w.fields["id"], w.fields["column"], w.fields["reason"]}.dump());
    // Where the row is, never what it holds.
    EXPECT_EQ(w.fields.size(), 4u) << w.fields.dump();
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(log.contains(telemetry::Level::Warn, "sync pass skipped pulled rows"));
  // Every cursor moved past its page: the refused rows are not asked for again.
  EXPECT_EQ(count("sync_state", "pull_cursor > 0"), 7);
}

// A device whose clock runs ahead writes rows timed in this machine's future. Each is stored with
// the time it carries, as that device and the backend hold it, so that the next versions are
// weighed the same way here as there: a later one wins, an earlier one does not.
TEST_F(SyncPass, RowsFromAClockAheadAreStoredWithTheTimeTheyCarry) {
  rig_.sign_in();
  constexpr std::int64_t kHour = 3'600'000;
  config::ManualClock clock{config::now_ms()};
  const std::int64_t now = clock.now_ms();
  const auto note = [&](const std::string& id, const std::string& body, std::int64_t at) {
    return Json{{"id", id}, {"source_text", "s"}, {"body_md", body}, {"created_at", now + 23 * kHour},
                {"updated_at", at}};
  };
  struct Case {
    const char* id;
    std::int64_t written;  // ahead of this machine, on the first pass
    std::int64_t next;     // the version the second pass brings
    bool next_wins;
  };
  const std::vector<Case> cases = {
      {"n23", now + 23 * kHour, now + 1 * kHour, false},  // edited since on a device whose clock is right
      {"n25", now + 25 * kHour, now + 26 * kHour, true},  // edited again on the device that runs ahead
      {"n48", now + 48 * kHour, now + 47 * kHour, false},
  };
  for (const auto& c : cases) remote_.put("notes", note(c.id, "first", c.written));
  telemetry::ScopedCapture log;
  auto first = run_on_clock(db(), api_, clock);
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(first->pulled, cases.size());
  EXPECT_FALSE(log.contains(telemetry::Level::Warn, "skipped a pulled row that cannot be stored"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(scalar(std::string("SELECT updated_at FROM notes WHERE dirty = 0 AND id = '") + c.id + "'"), c.written);
  }
  EXPECT_EQ(scalar("SELECT pull_cursor FROM sync_state WHERE table_name = 'notes'"), 3);

  clock.advance(kHour);
  for (const auto& c : cases) remote_.put("notes", note(c.id, "next", c.next));
  auto second = run_on_clock(db(), api_, clock);
  ASSERT_TRUE(second) << second.error().debug();
  EXPECT_EQ(second->pulled, 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(text(std::string("SELECT body_md FROM notes WHERE id = '") + c.id + "'"), c.next_wins ? "next" : "first");
    EXPECT_EQ(scalar(std::string("SELECT updated_at FROM notes WHERE id = '") + c.id + "'"),
              c.next_wins ? c.next : c.written);
  }
  EXPECT_EQ(scalar("SELECT pull_cursor FROM sync_state WHERE table_name = 'notes'"), 6);
}

// The learner edits (or deletes) a row that came from a clock running ahead: the write is
// stamped just after the row's own time, not with this machine's earlier one. So the edit is not
// undone when the backend serves the row's old version again, and the backend takes the pushed
// edit by last writer wins.
TEST_F(SyncPass, ALocalEditWinsOverTheRowItEditsHoweverFarAheadThatRowWasStamped) {
  rig_.sign_in();
  const std::int64_t now = config::now_ms();
  const std::int64_t year_9000 = 221'845'392'000'000LL;  // 9000-01-01
  const auto& notes = *cloud::api::find_synced_table("notes");
  struct Case {
    const char* what;
    std::int64_t stamped;
    bool deletes;  // the learner deletes the note instead of editing it
  };
  const std::vector<Case> cases = {
      {"25 hours ahead, edited", now + 25 * 3'600'000LL, false},
      {"25 hours ahead, deleted", now + 25 * 3'600'000LL, true},
      {"in the year 9000, edited", year_9000, false},
      {"in the year 9000, deleted", year_9000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = std::string("n-") + (c.deletes ? "d" : "e") + std::to_string(c.stamped);
    const Json theirs = {{"id", id}, {"source_text", "s"}, {"title", "theirs"}, {"body_md", "theirs"},
                         {"created_at", 1}, {"updated_at", c.stamped}};
    remote_.put("notes", theirs);
    ASSERT_TRUE(pass());
    ASSERT_EQ(scalar("SELECT updated_at FROM notes WHERE id = '" + id + "'"), c.stamped);  // as it carries it

    if (c.deletes) {
      ok("db_delete_note", Json{{"id", id}}.dump());
    } else {
      ok("db_update_note", Json{{"id", id}, {"title", "mine"}, {"bodyMd", "mine"}}.dump());
    }
    EXPECT_EQ(scalar("SELECT updated_at FROM notes WHERE id = '" + id + "'"), c.stamped + 1);

    // The backend serves its old version again: the learner's write stays.
    auto again = apply_pulled_row(db(), notes, theirs);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, PullOutcome::Unchanged);
    EXPECT_EQ(count("notes", "id = '" + id + "' AND dirty = 1"), 1);

    // The push wins on the backend, which then serves the learner's version to every device.
    ASSERT_TRUE(pass());
    const auto held = remote_.held("notes", id);
    ASSERT_TRUE(held);
    EXPECT_EQ((*held)["updated_at"], c.stamped + 1);
    if (c.deletes) {
      EXPECT_EQ((*held)["deleted"], 1);
    } else {
      EXPECT_EQ((*held)["title"], "mine");
    }
    EXPECT_EQ(count("notes", "id = '" + id + "' AND dirty = 0"), 1);
  }
}

TEST_F(SyncPass, AStoredRowWithAnImplausibleTimeGivesWayToAPulledOne) {
  // Left by a pull before rows were checked: a text time and one after the year 9999.
  sql("INSERT INTO sessions (id, started_at, title, updated_at, dirty) VALUES "
      "('text-time', 1, 'old', 'soon', 0), ('future', 1, 'old', " + std::to_string(kLatestTimeMs + 1) + ", 0)");
  const auto& sessions = *cloud::api::find_synced_table("sessions");
  for (const char* id : {"text-time", "future"}) {
    auto applied = apply_pulled_row(db(), sessions, Json{{"id", id}, {"started_at", 1}, {"title", "new"}, {"updated_at", 2}});
    ASSERT_TRUE(applied);
    EXPECT_EQ(*applied, PullOutcome::Changed) << id;
  }
  EXPECT_EQ(text("SELECT group_concat(title || typeof(updated_at), ',') FROM sessions"), "newinteger,newinteger");
}

TEST_F(SyncPass, ARowTheStoreRefusesIsSkippedAndThePassGoesOn) {
  rig_.sign_in();
  telemetry::ScopedCapture log;
  remote_.put("sessions", Json{{"id", "s1"}, {"started_at", 1}, {"updated_at", 1}});
  const Json rows[] = {
      {{"id", "p1"}, {"session_id", "s1"}, {"text", "a"}, {"hash", "h"}, {"captured_at", 1}, {"updated_at", 1}},
      // NOT NULL `text` missing
      {{"id", "p2"}, {"session_id", "s1"}, {"hash", "h"}, {"captured_at", 1}, {"updated_at", 1}},
      // a session that does not exist
      {{"id", "p3"}, {"session_id", "nobody"}, {"text", "secret words"}, {"hash", "h"}, {"captured_at", 1},
       {"updated_at", 1}},
      {{"id", "p4"}, {"session_id", "s1"}, {"text", "b"}, {"hash", "h"}, {"captured_at", 1}, {"updated_at", 1}},
  };
  for (const auto& row : rows) remote_.put("paragraph_snapshots", row);
  remote_.put("flashcards", Json{{"id", "c1"}, {"prompt", "p"}, {"answer", "a"}, {"due_at", 1}, {"created_at", 1},
                                 {"updated_at", 1}});

  auto r = pass();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->pulled, 4u);  // s1, p1, p4, c1
  EXPECT_EQ(text("SELECT group_concat(id, ',') FROM (SELECT id FROM paragraph_snapshots ORDER BY id)"), "p1,p4");
  EXPECT_EQ(scalar("SELECT pull_cursor FROM sync_state WHERE table_name = 'paragraph_snapshots'"), 5);
  EXPECT_EQ(count("flashcards"), 1);
  const auto warned = log.find("skipped a pulled row that cannot be stored");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, telemetry::Level::Warn);
  EXPECT_EQ(warned[0].fields["table"], "paragraph_snapshots");
  EXPECT_EQ(warned[0].fields["id"], "p2");
  // The paragraph of a session not pulled yet waits for it.
  EXPECT_EQ(text("SELECT table_name || '/' || id FROM sync_deferred_rows"), "paragraph_snapshots/p3");
  for (const auto& record : log.records()) EXPECT_EQ(record.fields.dump().find("secret"), std::string::npos);

  // The next pass starts after the skipped rows.
  rig_.backend.clear_log();
  ASSERT_TRUE(pass());
  EXPECT_EQ(rig_.backend.requests_to("GET", "/v1/sync/pull/paragraph_snapshots").at(0).target,
            "/v1/sync/pull/paragraph_snapshots?since=5&limit=200");
}

// Another device pushes its rows in no set order, and a pass may stop a table at 50 pages: rows
// can come before the rows they point at. They wait aside until their parents come.
TEST_F(SyncPass, ChildrenPulledBeforeTheirParentsAreAppliedWhenTheParentsArrive) {
  rig_.sign_in();
  remote_.put("paragraph_snapshots", Json{{"id", "p1"}, {"session_id", "s-late"}, {"text", "first"}, {"hash", "h"},
                                          {"captured_at", 1}, {"updated_at", 1}});
  remote_.put("recalls",
              Json{{"id", "r1"}, {"flashcard_id", "c-late"}, {"quality", 3}, {"reviewed_at", 1}, {"updated_at", 1}});
  remote_.put("assessment_metrics",
              Json{{"id", "x1"}, {"assessment_id", "a-late"}, {"score", 0.5}, {"completed_at", 1}, {"updated_at", 1}});
  remote_.put("notes", Json{{"id", "n1"}, {"folder_id", "f-late"}, {"source_text", "s"}, {"created_at", 1},
                            {"updated_at", 1}});
  telemetry::ScopedCapture log;
  auto first = pass();
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(first->pulled, 0u);
  EXPECT_EQ(count("paragraph_snapshots") + count("recalls") + count("assessment_metrics") + count("notes"), 0);
  EXPECT_EQ(count("sync_deferred_rows"), 4);
  EXPECT_FALSE(log.contains(telemetry::Level::Warn, "skipped a pulled row that cannot be stored"));
  // Kept aside, not refused: the cursors move on.
  EXPECT_EQ(scalar("SELECT pull_cursor FROM sync_state WHERE table_name = 'recalls'"), 2);

  // The paragraph changes again while it waits: the newer version is the one kept.
  remote_.put("paragraph_snapshots", Json{{"id", "p1"}, {"session_id", "s-late"}, {"text", "second"}, {"hash", "h"},
                                          {"captured_at", 1}, {"updated_at", 2}});
  remote_.put("sessions", Json{{"id", "s-late"}, {"started_at", 1}, {"updated_at", 1}});
  remote_.put("flashcards", Json{{"id", "c-late"}, {"prompt", "p"}, {"answer", "a"}, {"due_at", 1},
                                 {"created_at", 1}, {"updated_at", 1}});
  remote_.put("assessments",
              Json{{"id", "a-late"}, {"kind", "quiz"}, {"payload_json", "{}"}, {"created_at", 1}, {"updated_at", 1}});
  remote_.put("note_folders", Json{{"id", "f-late"}, {"name", "F"}, {"created_at", 1}, {"updated_at", 1}});
  auto second = pass();
  ASSERT_TRUE(second) << second.error().debug();
  EXPECT_EQ(second->pulled, 8u);  // four parents, then their four children
  EXPECT_EQ(text("SELECT text FROM paragraph_snapshots WHERE id = 'p1'"), "second");
  EXPECT_EQ(count("recalls", "id = 'r1' AND dirty = 0") + count("assessment_metrics", "id = 'x1'") +
                count("notes", "id = 'n1' AND folder_id = 'f-late'"),
            3);
  EXPECT_EQ(count("sync_deferred_rows"), 0);
}

TEST_F(SyncPass, RowsKeptAsideForAMonthAreLetGo) {
  config::ManualClock clock{config::now_ms()};
  const auto& recalls = *cloud::api::find_synced_table("recalls");
  auto kept = apply_pulled_row(
      db(), recalls,
      Json{{"id", "r1"}, {"flashcard_id", "gone"}, {"quality", 3}, {"reviewed_at", 1}, {"updated_at", 1}}, clock);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, PullOutcome::Deferred);
  clock.advance(kKeepAsideMs - 1);
  ASSERT_TRUE(apply_rows_kept_aside(db(), clock));
  EXPECT_EQ(count("sync_deferred_rows"), 1);
  telemetry::ScopedCapture log;
  clock.advance(2);
  ASSERT_TRUE(apply_rows_kept_aside(db(), clock));
  EXPECT_EQ(count("sync_deferred_rows"), 0);
  EXPECT_TRUE(log.contains(telemetry::Level::Warn, "dropped pulled rows whose parent never arrived"));

  // However many orphans a backend sends, only the newest so many are kept.
  for (int i = 0; i < 5; ++i) {
    clock.advance(1);
    ASSERT_TRUE(apply_pulled_row(db(), recalls,
                                 Json{{"id", "r" + std::to_string(i)}, {"flashcard_id", "gone"}, {"quality", 3},
                                      {"reviewed_at", 1}, {"updated_at", 1}},
                                 clock));
  }
  ASSERT_TRUE(apply_rows_kept_aside(db(), clock, 3));
  EXPECT_EQ(text("SELECT group_concat(id, ',') FROM (SELECT id FROM sync_deferred_rows ORDER BY id)"), "r2,r3,r4");
}

// Card exposure is one row per card, and a concept link one per pair and relation. Two devices
// that each made such a row under its own id end with the same row: the smaller id, holding the
// newer content of the two.
TEST_F(SyncPass, RowsOfOneUniqueKeyConvergeOnTheSameRowOnEveryDevice) {
  const auto& links = *cloud::api::find_synced_table("concept_links");
  const auto link = [](const char* id, double weight, std::int64_t updated_at) {
    return Json{{"id", id},         {"from_concept", "atp"}, {"to_concept", "energy"}, {"relation", "related"},
                {"weight", weight}, {"source", "manual"},    {"created_at", 1},        {"updated_at", updated_at}};
  };
  struct Case {
    const char* name;
    Json local;
    Json pulled;
    const char* kept_id;
    double kept_weight;
    int kept_dirty;  // 1: the kept row carries the other's newer content and goes out again
  };
  const std::vector<Case> cases = {
      {"pulled id smaller and newer", link("b", 0.1, 1), link("a", 0.9, 2), "a", 0.9, 0},
      {"pulled id smaller, local newer", link("b", 0.1, 3), link("a", 0.9, 2), "a", 0.1, 1},
      {"local id smaller, pulled newer", link("a", 0.1, 1), link("b", 0.9, 2), "a", 0.9, 1},
      {"local id smaller and newer", link("a", 0.1, 3), link("b", 0.9, 2), "a", 0.1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM concept_links");
    ASSERT_TRUE(apply_pulled_row(db(), links, c.local));
    sql("UPDATE concept_links SET dirty = 0");
    auto applied = apply_pulled_row(db(), links, c.pulled);
    ASSERT_TRUE(applied) << applied.error().debug();
    EXPECT_NE(*applied, PullOutcome::Rejected);
    EXPECT_EQ(count("concept_links"), 1);
    EXPECT_EQ(text("SELECT id FROM concept_links"), c.kept_id);
    EXPECT_DOUBLE_EQ(db().query_row("SELECT weight FROM concept_links", database::column<double>).value(),
                     c.kept_weight);
    EXPECT_EQ(scalar("SELECT dirty FROM concept_links"), c.kept_dirty);
  }

  // The same on a second device that met the two rows the other way round: the same row.
  sql("DELETE FROM concept_links");
  ASSERT_TRUE(apply_pulled_row(db(), links, link("a", 0.9, 2)));
  ASSERT_TRUE(apply_pulled_row(db(), links, link("b", 0.1, 1)));
  EXPECT_EQ(text("SELECT id || '/' || weight FROM concept_links"), "a/0.9");

  // Card exposure the same way, by card.
  const auto& exposure = *cloud::api::find_synced_table("card_exposure");
  const auto seen = [](const char* id, std::int64_t dwell) {
    return Json{{"id", id}, {"flashcard_id", "c1"}, {"dwell_ms", dwell}, {"created_at", 1}, {"updated_at", 1}};
  };
  ASSERT_TRUE(apply_pulled_row(db(), exposure, seen("e-2", 500)));
  ASSERT_TRUE(apply_pulled_row(db(), exposure, seen("e-1", 700)));
  EXPECT_EQ(text("SELECT id || '/' || dwell_ms FROM card_exposure"), "e-1/700");
}

}  // namespace
}  // namespace tess::sync
