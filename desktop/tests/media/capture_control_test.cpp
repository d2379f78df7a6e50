// The one media capture slot: starting, replacing, stopping (kept or not), publishing and
// finishing a capture's session, against a real store and a recording event bus.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "events/session_ended.hpp"
#include "media/pipeline/control.hpp"
#include "text/source_key.hpp"
#include "support/store_fixture.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

namespace pipeline = media::pipeline;
using json::Json;
using media::MediaPhase;
using text::MediaSource;

// Stands in for a running capture. It only notes that it was aborted; it never publishes, finishes
// or ends by itself, so whatever happens to the session is the work of the slot functions.
struct FakeTask final : media::pipeline::CaptureTask {
  std::atomic<bool> aborted{false};
  void abort() override { aborted = true; }
};

// What the slot handed to one launch, together with the task it got back. The flags are shared
// with the slot, so a test can watch them change after the start.
struct Launch {
  media::MediaCaptureState state;
  text::MediaSource source;
  media::pipeline::CaptureFlags flags;
  std::shared_ptr<FakeTask> task;
};

// The id decides which media this is: "aaaaaaaaaaa" gives the key "youtube:aaaaaaaaaaa", under
// which the material is stored. The title plays no part in that key.
text::MediaSource video(const char* id, const char* title = "Lecture") {
  return text::MediaSource{"Firefox", title, std::string("https://www.youtube.com/watch?v=") + id, 42,
                     text::MediaKind::Video};
}

// Fixture with a slot whose launcher starts no real work. Each launch is recorded, so the tests
// can compare what the slot holds, what the store holds and what was sent on the bus.
class CaptureControl : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    media::pipeline::MediaCaptureSlot::Options o;
    o.launch = [this](media::pipeline::SlotHandle, media::MediaCaptureState state, text::MediaSource source,
                      media::pipeline::CaptureFlags flags) -> std::shared_ptr<media::pipeline::CaptureTask> {
      auto task = std::make_shared<FakeTask>();
      // Recorded before the hook runs, so that in a nested start the outer launch has index 0 and
      // the inner one index 1.
      launches_.push_back(Launch{state, source, flags, task});
      // The hook is taken out of the member before it is called. The start it makes comes through
      // this same lambda, and with the hook still set it would call itself without end.
      if (during_launch_) std::exchange(during_launch_, nullptr)();
      return task;
    };
    slot_ = media::pipeline::MediaCaptureSlot::create(bus_, db(), std::move(o));
  }

  std::vector<Json> states() const {
    std::vector<Json> out;
    for (const auto& e : bus_.named(media::EVENT_CAPTURE_STATE)) out.push_back(e.json());
    return out;
  }
  std::vector<Json> ended() const {
    std::vector<Json> out;
    for (const auto& e : bus_.named(events::kSessionEndedEvent)) out.push_back(e.json());
    return out;
  }
  // True only if the session exists and has an end time; an unknown id gives false as well.
  bool session_closed(const std::string& id) {
    return scalar("SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL AND id = '" + id + "'") == 1;
  }
  // Plays the part of a task that has stored chunks. The slot must hold a capture, because its
  // state is read without a check. The copy keeps the session id, which is what makes the slot
  // accept it, and publishing sends no event.
  void set_chunks(std::uint64_t chunks) {
    auto s = *slot_->state();
    s.chunks = chunks;
    s.phase = MediaPhase::Watching;
    media::pipeline::publish_state(*slot_, s);
  }

  events::RecordingEventBus bus_;
  media::pipeline::SlotHandle slot_;
  std::vector<Launch> launches_;
  // Runs once, inside the next launch, before that start has stored its task in the slot.
  std::function<void()> during_launch_;
};

TEST_F(CaptureControl, AStartOpensOneSessionAndMaterialAndEmitsDetected) {
  media::pipeline::start_capture(*slot_, video("dQw4w9WgXcQ"));
  // The same media is already being captured, so this second start must change nothing: one
  // launch, one session, one material and one event below.
  media::pipeline::start_capture(*slot_, video("dQw4w9WgXcQ"));

  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM materials WHERE content_hash = 'youtube:dQw4w9WgXcQ' AND kind = 'video'"), 1);
  ASSERT_EQ(states().size(), 1u);
  const auto& s = launches_[0].state;
  // The task and the event's listeners must begin from the same state.
  EXPECT_EQ(json::to_json(s), states()[0]);
  // Compared as parsed JSON, so the order of keys does not matter, but the fields that are null
  // must be present.
  EXPECT_EQ(states()[0], Json::parse(R"({"session_id":")" + s.session_id + R"(","material_id":")" + s.material_id +
                                     R"(","app":"Firefox","title":"Lecture",)"
                                     R"("source_uri":"https://www.youtube.com/watch?v=dQw4w9WgXcQ","kind":"video",)"
                                     R"("tier":null,"phase":"detected","seconds_captured":0,"chunks":0,)"
                                     R"("advert":false,"adverts_skipped":0,"reason":null,"action":null})"));
  EXPECT_EQ(slot_->state(), s);
  EXPECT_FALSE(launches_[0].flags.stop->load());
  // The slot recognises its media by source key, so another video's key is refused.
  EXPECT_TRUE(slot_->touch("youtube:dQw4w9WgXcQ"));
  EXPECT_FALSE(slot_->touch("youtube:another0000"));
}

TEST_F(CaptureControl, StartingAnotherMediaEndsTheFirstAndOffersRecallForWhatItStored) {
  telemetry::ScopedCapture logs;
  media::pipeline::start_capture(*slot_, video("aaaaaaaaaaa", "First"));
  const std::string first = launches_[0].state.session_id;
  // With stored chunks the first session has something to offer when it is replaced; with 0 there
  // would be no recall event.
  set_chunks(3);
  // From here the bus holds only what the replacement sends.
  bus_.clear();

  media::pipeline::start_capture(*slot_, video("bbbbbbbbbbb", "Second"));
  ASSERT_EQ(launches_.size(), 2u);
  // Replacing has to reach the old capture in three ways: the task is aborted, the stop flag tells
  // its code to end, and the finished flag keeps the session from being closed a second time.
  EXPECT_TRUE(launches_[0].task->aborted);
  EXPECT_TRUE(launches_[0].flags.stop->load());
  EXPECT_TRUE(launches_[0].flags.finished->load());
  EXPECT_TRUE(session_closed(first));

  auto emitted = states();
  ASSERT_EQ(emitted.size(), 2u);
  // The old session's completion comes before the new one's detection, so a listener that follows
  // the latest event ends up on the new capture.
  EXPECT_EQ(emitted[0]["session_id"], first);
  EXPECT_EQ(emitted[0]["phase"], "completed");
  EXPECT_EQ(emitted[0]["chunks"], 3);
  EXPECT_EQ(emitted[1]["phase"], "detected");
  EXPECT_EQ(slot_->state()->session_id, launches_[1].state.session_id);

  ASSERT_EQ(ended().size(), 1u);
  // The event carries pid 0, although the source was started with 42.
  EXPECT_EQ(ended()[0], Json::parse(R"({"session_id":")" + first + R"(","app":"Firefox","title":"First","pid":0})"));
  auto offered = logs.find("watch-along: offering recall");
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].target, media::pipeline::kLogTarget);
  EXPECT_EQ(offered[0].fields["session"], first);
  EXPECT_EQ(offered[0].fields["chunks"], 3);

  // The same media later keeps its material.
  media::pipeline::start_capture(*slot_, video("aaaaaaaaaaa", "First"));
  // The third start opens a new session but finds its material by key, so three starts leave two
  // materials.
  EXPECT_EQ(launches_[2].state.material_id, launches_[0].state.material_id);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM materials"), 2);
}

TEST_F(CaptureControl, ASessionThatStoredNothingGetsNoRecallOffer) {
  telemetry::ScopedCapture logs;
  media::pipeline::start_capture(*slot_, video("ccccccccccc"));
  const std::string session = launches_[0].state.session_id;
  // With false the slot is emptied, with true the finished capture stays in it.
  media::pipeline::stop_capture(*slot_, false);

  EXPECT_FALSE(slot_->state().has_value());
  EXPECT_TRUE(session_closed(session));
  // Only the recall event is withheld. The session is still closed in the store and its completed
  // state is still sent.
  EXPECT_TRUE(ended().empty());
  EXPECT_EQ(states().back()["phase"], "completed");
  EXPECT_TRUE(
      logs.contains(telemetry::Level::Info, "watch-along: session closed with nothing new captured, so no recall prompt"));
}

TEST_F(CaptureControl, AKeptCaptureBlocksARestartUntilAnotherMediaReplacesIt) {
  media::pipeline::start_capture(*slot_, video("ddddddddddd"));
  media::pipeline::stop_capture(*slot_, true);
  auto kept = slot_->state();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->phase, MediaPhase::Completed);
  // A kept capture has a state but no task. The lambda may look inside the optional because the
  // assertion above proved it is filled.
  EXPECT_TRUE(slot_->with_lock([](auto& active) { return active->task == nullptr; }));
  const auto events_after_stop = bus_.events().size();

  // The slot still holds this video as completed, so starting it again launches nothing and sends
  // nothing.
  media::pipeline::start_capture(*slot_, video("ddddddddddd"));
  EXPECT_EQ(launches_.size(), 1u);
  EXPECT_EQ(bus_.events().size(), events_after_stop);

  media::pipeline::stop_capture(*slot_, true);  // stopping the kept capture again finishes nothing twice
  EXPECT_EQ(bus_.events().size(), events_after_stop);

  media::pipeline::start_capture(*slot_, video("eeeeeeeeeee"));
  ASSERT_EQ(launches_.size(), 2u);
  EXPECT_EQ(slot_->state()->session_id, launches_[1].state.session_id);
  // One session for each video: the refused restart opened none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 2);
}

TEST_F(CaptureControl, StoppingAnEmptySlotDoesNothing) {
  // Both forms of stop have to cope with a slot that holds nothing.
  media::pipeline::stop_capture(*slot_, true);
  media::pipeline::stop_capture(*slot_, false);
  EXPECT_TRUE(bus_.events().empty());
  EXPECT_FALSE(slot_->state().has_value());
}

TEST_F(CaptureControl, PublishReplacesOnlyTheSameSessionAndNeverEmits) {
  media::pipeline::start_capture(*slot_, video("fffffffffff"));
  bus_.clear();
  auto s = launches_[0].state;
  s.phase = MediaPhase::Captions;
  s.tier = media::CaptureTier::Captions;
  media::pipeline::publish_state(*slot_, s);
  EXPECT_EQ(slot_->state(), s);

  // A copy that differs in session id, as a late report from a replaced capture would. It must not
  // overwrite the state of the capture now in the slot.
  auto stranger = s;
  stranger.session_id = "another-session";
  stranger.phase = MediaPhase::Unavailable;
  media::pipeline::publish_state(*slot_, stranger);
  EXPECT_EQ(slot_->state(), s);
  EXPECT_TRUE(bus_.events().empty());
}

TEST_F(CaptureControl, AStoreFailureLeavesNoCapture) {
  struct Case {
    const char* table;
    const char* warning;
  };
  for (const Case& c :
       {Case{"materials", "failed to upsert media material"}, Case{"sessions", "failed to start media session"}}) {
    SCOPED_TRACE(c.table);
    telemetry::ScopedCapture logs;
    // The trigger makes each insert into the table fail with the text "refused", which has to turn
    // up in the logged error. In the second round the material insert still works and only the
    // session fails.
    sql(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + c.table +
        " BEGIN SELECT RAISE(FAIL, 'refused'); END;");
    media::pipeline::start_capture(*slot_, video("ggggggggggg"));
    // Dropped before the checks, because the next round creates a trigger of the same name.
    sql("DROP TRIGGER refuse;");
    // The launch comes after both rows are written, so a failure of either must leave no task
    // behind. The list is not cleared between rounds and has to stay empty through both.
    EXPECT_TRUE(launches_.empty());
    EXPECT_FALSE(slot_->state().has_value());
    EXPECT_TRUE(bus_.events().empty());
    auto warned = logs.find(c.warning);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].fields["error"].get<std::string>().find("refused"), std::string::npos);
  }
}

TEST_F(CaptureControl, AFailedEmissionIsLoggedAndTheSlotStaysAuthoritative) {
  telemetry::ScopedCapture logs;
  bus_.fail_with("window gone");
  media::pipeline::start_capture(*slot_, video("hhhhhhhhhhh"));
  // The state is kept even though no listener heard of it, so code that asks the slot still gets
  // the right answer.
  EXPECT_TRUE(slot_->state().has_value());
  auto warned = logs.find("failed to emit media capture state");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, telemetry::Level::Warn);
}

TEST_F(CaptureControl, ASessionTheWatcherFinishedIsNotFinishedAgainByAStop) {
  media::pipeline::start_capture(*slot_, video("iiiiiiiiiii"));
  set_chunks(2);
  // Sets the flag as a watcher does when it takes over the finishing. Nothing here really closes
  // the session, so it must still be open after the stop; the two chunks would otherwise have
  // earned a recall offer.
  launches_[0].flags.finished->store(true);
  media::pipeline::stop_capture(*slot_, false);
  EXPECT_FALSE(session_closed(launches_[0].state.session_id));
  EXPECT_TRUE(ended().empty());
}

TEST_F(CaptureControl, ACaptureDisplacedByAConcurrentStartIsEndedNotOrphaned) {
  // While the first start is between spawning its task and storing it, another start runs to
  // its end; the first one's store then displaces it.
  during_launch_ = [this] { media::pipeline::start_capture(*slot_, video("kkkkkkkkkkk", "Other")); };
  media::pipeline::start_capture(*slot_, video("jjjjjjjjjjj"));

  ASSERT_EQ(launches_.size(), 2u);
  const Launch& outer = launches_[0];
  const Launch& inner = launches_[1];
  EXPECT_EQ(slot_->state()->session_id, outer.state.session_id);
  EXPECT_TRUE(inner.task->aborted);
  EXPECT_TRUE(inner.flags.stop->load());
  // The displaced capture is ended like a replaced one; otherwise its task would run on and its
  // session stay open with nothing in the slot pointing to it.
  EXPECT_TRUE(session_closed(inner.state.session_id));
  EXPECT_FALSE(outer.task->aborted);
}

}  // namespace
}  // namespace tess
