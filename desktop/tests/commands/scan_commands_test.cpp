// The hard-copy scan commands as the scanner page calls them: JSON arguments in, JSON out.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <string>
#include <thread>

#include "text/simhash.hpp"
#include "commands/scan.hpp"
#include "contract/command.hpp"
#include "contract/command_table.hpp"
#include "database/sessions.hpp"
#include "events/event_bus.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "support/commands.hpp"
#include "support/eventually.hpp"
#include "support/glyph_page.hpp"
#include "support/store_fixture.hpp"
#include "telemetry/log.hpp"
#include "text/base64.hpp"

namespace tess::commands {
namespace {

using contract::CommandDef;
using contract::Reply;
using json::Json;

const CommandDef& find(std::string_view name) { return test_support::command_named(name); }

const std::string kPageA = "The quick brown fox jumps over the lazy dog while the farmer watches from the porch";
const std::string kPageB = "Seven small boats drifted slowly across the quiet harbour before the evening storm arrived";

// A 2 × 2 frame; the scripted recogniser decides what it says.
const std::string kFrame = text::base64_encode(std::vector<std::uint8_t>(16, 0x80));

class ScanCommands : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    state_.manage(db());
    state_.manage(scan_);
    state_.manage<events::EventBus>(bus_);
    auto m = database::create_manual_material(db(), "Moby-Dick", "hardcopy");
    ASSERT_TRUE(m.has_value());
    material_ = m->id;
  }
  Reply call(std::string_view name, const Json& args) {
    const auto& def = find(name);
    return def.invoke(def, state_, args);
  }
  Json ok(std::string_view name, const Json& args) {
    Reply r = call(name, args);
    EXPECT_TRUE(r.ok) << name << " " << args.dump() << " -> " << r.error.dump();
    return r.ok ? Json::parse(r.ok_json) : Json();
  }
  std::string error(std::string_view name, const Json& args) {
    Reply r = call(name, args);
    EXPECT_FALSE(r.ok) << name << " " << args.dump() << " -> " << r.ok_json;
    return r.error.dump();
  }
  std::string start() { return ok("scan_start", {{"materialId", material_}}).get<std::string>(); }
  Json frame_args(const std::string& session, const std::string& mode, std::uint32_t w = 2, std::uint32_t h = 2,
                  const std::string& rgba = kFrame) {
    return {{"sessionId", session}, {"materialId", material_}, {"rgbaBase64", rgba}, {"width", w}, {"height", h},
            {"mode", mode}};
  }
  // One frame whose recognised text is `page`.
  Json frame(const std::string& session, const std::string& mode, const std::string& page) {
    engine_->push_lines({page});
    return ok("scan_frame", frame_args(session, mode));
  }
  std::int64_t paragraphs() { return scalar("SELECT COUNT(*) FROM paragraph_snapshots"); }

  std::shared_ptr<platform::ocr::ScriptedOcrEngine> engine_ = std::make_shared<platform::ocr::ScriptedOcrEngine>();
  ScanState scan_{std::make_shared<capture::ocr::PlatformOcrBackend>(engine_, nullptr)};
  events::RecordingEventBus bus_;
  contract::ManagedState state_;
  std::string material_;
};

TEST_F(ScanCommands, StartOpensAScanSessionPerCall) {
  EXPECT_EQ(error("scan_start", {{"materialId", " \t"}}),
            R"({"kind":"InvalidInput","message":"material_id must not be empty"})");
  EXPECT_EQ(error("scan_start", {{"materialId", "no-such-material"}}), R"({"kind":"NotFound"})");
  const std::string a = ok("scan_start", {{"materialId", " " + material_ + " "}}).get<std::string>();
  const std::string b = start();
  EXPECT_NE(a, b);
  EXPECT_TRUE(scan_.contains(a));
  EXPECT_TRUE(scan_.contains(b));
  auto row = db().query_row(
      "SELECT app || '|' || title || '|' || (ended_at IS NULL) || '|' || dirty FROM sessions WHERE id = ?1",
      database::column<std::string>, a);
  EXPECT_EQ(row.value(), "Hard Copy Scan|Moby-Dick|1|1");
}

TEST_F(ScanCommands, AutomaticFramesNeedASecondFrameToAgree) {
  ASSERT_GT(text::hamming(text::fingerprint(kPageA), text::fingerprint(kPageB)), 13);
  const std::string s = start();
  auto r = frame(s, "auto", kPageA);
  EXPECT_EQ(r["status"], "corroborating");
  EXPECT_TRUE(r["snapshot"].is_null());
  EXPECT_EQ(r["words"], 16);
  EXPECT_EQ(r["dropped_lines"], 0);
  EXPECT_EQ(paragraphs(), 0);

  r = frame(s, "auto", kPageA);
  EXPECT_EQ(r["status"], "captured");
  ASSERT_TRUE(r["snapshot"].is_object());
  EXPECT_EQ(r["snapshot"]["text"], kPageA);
  EXPECT_EQ(r["snapshot"]["session_id"], s);
  EXPECT_EQ(r["snapshot"]["material_id"], material_);
  EXPECT_TRUE(r["snapshot"]["page"].is_null());
  EXPECT_EQ(r["snapshot"]["hash"], text::hex_fingerprint(kPageA));
  EXPECT_EQ(r["snapshot"]["hash"].get<std::string>().size(), 16U);
  EXPECT_EQ(paragraphs(), 1);

  EXPECT_EQ(frame(s, "auto", kPageA)["status"], "duplicate");
  EXPECT_EQ(frame(s, "snap", kPageA)["status"], "duplicate");  // whatever the mode
  EXPECT_EQ(paragraphs(), 1);

  // A, B, A in a new session: each replaces the pending page.
  const std::string t = start();
  EXPECT_EQ(frame(t, "auto", kPageB)["status"], "corroborating");
  EXPECT_EQ(frame(t, "auto", kPageA)["status"], "corroborating");
  EXPECT_EQ(frame(t, "auto", kPageB)["status"], "corroborating");
  // A shutter frame stores at once and forgets the pending automatic frame.
  EXPECT_EQ(frame(t, "snap", kPageA)["status"], "captured");
  EXPECT_EQ(frame(t, "auto", kPageB)["status"], "corroborating");
  auto mem = scan_.snapshot(t);
  ASSERT_TRUE(mem.has_value());
  EXPECT_EQ(mem->seen.size(), 1U);
}

TEST_F(ScanCommands, JudgeThresholds) {
  // SimHash distances at the edges: within 7 bits is the same page; automatic frames agree
  // within 13 bits.
  const std::uint64_t h = text::fingerprint(kPageA);
  ScanSession s;
  s.seen = {h ^ 0x7FULL};  // 7 bits away
  EXPECT_EQ(s.judge(kPageA, true), ScanFrameStatus::Duplicate);
  EXPECT_FALSE(s.pending.has_value());
  s.seen = {h ^ 0xFFULL};     // 8 bits away: not a duplicate
  s.pending = h ^ 0x3FFFULL;  // 14 bits: does not agree
  EXPECT_EQ(s.judge(kPageA, true), ScanFrameStatus::Corroborating);
  EXPECT_EQ(s.pending, h);
  s.pending = h ^ 0x1FFFULL;  // 13 bits: agrees
  EXPECT_EQ(s.judge(kPageA, true), ScanFrameStatus::Captured);
  EXPECT_FALSE(s.pending.has_value());
  EXPECT_EQ(s.seen.back(), h);
}

TEST_F(ScanCommands, VerdictsOfFramesThatAreNotStored) {
  const std::string s = start();
  // Three good words: enough for the shutter, too few for the automatic tick.
  auto r = frame(s, "auto", "Three good words");
  EXPECT_EQ(r["status"], "too-little-text");
  EXPECT_EQ(r["words"], 3);
  EXPECT_FLOAT_EQ(r["quality"].get<float>(), 1.0F);
  EXPECT_EQ(frame(s, "snap", "Three good words")["status"], "captured");
  // Quality exactly 0.62 passes.
  r = frame(s, "snap", "1 2 3 4 5");
  EXPECT_EQ(r["status"], "captured");
  EXPECT_FLOAT_EQ(r["quality"].get<float>(), 0.62F);
  // Letter soup that survives the line filter but reads poorly: no good word, so only the
  // letter, length and noise terms count.
  r = frame(s, "snap", "zzzxq qqqqq bcdfgh xxxxvvv");
  EXPECT_EQ(r["status"], "illegible");
  EXPECT_FLOAT_EQ(r["quality"].get<float>(), 0.24F + 0.14F + 0.2F);
  EXPECT_EQ(r["words"], 4);
  // Every line dropped: no text, with the count.
  engine_->push_lines({"|||", "#~^", " "});
  r = ok("scan_frame", frame_args(s, "snap"));
  EXPECT_EQ(r, Json::parse(R"({"status":"no-text","snapshot":null,"quality":0.0,"words":0,"dropped_lines":2})"));
  // A zero width: no text, without asking the recogniser.
  const auto calls = engine_->calls();
  r = ok("scan_frame", frame_args(s, "auto", 0, 5, ""));
  EXPECT_EQ(r, Json::parse(R"({"status":"no-text","snapshot":null,"quality":0.0,"words":0,"dropped_lines":0})"));
  EXPECT_EQ(engine_->calls(), calls);
}

TEST_F(ScanCommands, FrameRefusals) {
  const std::string s = start();
  const auto invalid = [](const std::string& m) { return Json{{"kind", "InvalidInput"}, {"message", m}}.dump(); };
  EXPECT_EQ(error("scan_frame", {{"sessionId", " "},
                                 {"materialId", material_},
                                 {"rgbaBase64", kFrame},
                                 {"width", 2},
                                 {"height", 2},
                                 {"mode", "auto"}}),
            invalid("session_id and material_id are required"));
  auto args = frame_args(s, "auto");
  args["materialId"] = "";
  EXPECT_EQ(error("scan_frame", args), invalid("session_id and material_id are required"));
  EXPECT_EQ(error("scan_frame", frame_args("never-started", "auto")), invalid("no active scan session"));
  // A frame names the material its session was started for, and no other (a live one included).
  auto other = database::create_manual_material(db(), "Walden", "hardcopy");
  ASSERT_TRUE(other.has_value());
  args = frame_args(s, "snap");
  args["materialId"] = other->id;
  EXPECT_EQ(error("scan_frame", args), invalid("material_id is not the material of this scan session"));
  EXPECT_EQ(paragraphs(), 0);
  // Also while that material has a scan of its own running, and before the recogniser sees the frame.
  ASSERT_TRUE(call("scan_start", {{"materialId", other->id}}).ok);
  const auto recognised = engine_->calls();
  EXPECT_EQ(error("scan_frame", args), invalid("material_id is not the material of this scan session"));
  EXPECT_EQ(engine_->calls(), recognised);
  EXPECT_EQ(paragraphs(), 0);
  // Base64 without its padding.
  EXPECT_EQ(error("scan_frame", frame_args(s, "snap", 1, 1, "gICA")),
            R"({"kind":"Internal","message":"ocr failed: OCR error: frame buffer too small: 3 < 4"})");
  EXPECT_EQ(error("scan_frame", frame_args(s, "snap", 1, 1, "gICAgA")),
            invalid("invalid frame encoding: invalid length 6"));
  EXPECT_EQ(error("scan_frame", frame_args(s, "snap", 2, 2, text::base64_encode(std::vector<std::uint8_t>(15)))),
            R"({"kind":"Internal","message":"ocr failed: OCR error: frame buffer too small: 15 < 16"})");
  // Outside input is checked before its pixels are touched: a longer buffer and oversized frames.
  EXPECT_EQ(error("scan_frame", frame_args(s, "snap", 2, 2, text::base64_encode(std::vector<std::uint8_t>(17)))),
            invalid("frame has 17 bytes but width x height x 4 is 16"));
  EXPECT_EQ(error("scan_frame", frame_args(s, "snap", 8193, 1)),
            invalid("frame of 8193 x 1 pixels is larger than the scanner accepts"));
  EXPECT_EQ(error("scan_frame", frame_args(s, "snap", 8192, 8192)),
            invalid("frame of 8192 x 8192 pixels is larger than the scanner accepts"));
  EXPECT_EQ(engine_->calls(), 0U);
  // The mode is an enumerated text: "Snap" is refused before the body runs.
  Reply r = call("scan_frame", frame_args(s, "Snap"));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.is_string()) << r.error.dump();
  // A recogniser failure.
  engine_->fail_next("engine lost");
  EXPECT_EQ(error("scan_frame", frame_args(s, "snap")),
            R"({"kind":"Internal","message":"ocr failed: OCR error: recognition failed: engine lost"})");
}

TEST_F(ScanCommands, AFailedStoreLetsThePageBeCapturedAgain) {
  const std::string s = start();
  sql("CREATE TRIGGER no_paragraphs BEFORE INSERT ON paragraph_snapshots BEGIN SELECT RAISE(ABORT, 'disk full'); "
      "END;");
  engine_->push_lines({kPageA});
  const std::string e = error("scan_frame", frame_args(s, "snap"));
  EXPECT_EQ(e, R"({"kind":"Database","message":"disk full"})");
  EXPECT_TRUE(scan_.snapshot(s)->seen.empty());
  sql("DROP TRIGGER no_paragraphs;");
  // The page was never kept, so it is not "already captured": the next frame stores it.
  auto r = frame(s, "snap", kPageA);
  EXPECT_EQ(r["status"], "captured");
  EXPECT_EQ(paragraphs(), 1);
  EXPECT_EQ(frame(s, "snap", kPageA)["status"], "duplicate");
}

TEST_F(ScanCommands, StopClosesTheSessionAndAnnouncesIt) {
  EXPECT_EQ(error("scan_stop", {{"sessionId", "  "}}),
            R"({"kind":"InvalidInput","message":"session_id must not be empty"})");
  const std::string s = start();
  EXPECT_EQ(call("scan_stop", {{"sessionId", " " + s + " "}}).ok_json, "null");
  EXPECT_FALSE(scan_.contains(s));
  // The end is stamped on the row, and the row's own stamp moves with it (to just after its start
  // when both fall in one millisecond).
  const auto ended = [&] {
    return db().query_row("SELECT ended_at FROM sessions WHERE id = ?1 AND updated_at >= ended_at",
                          database::column<std::int64_t>, s);
  };
  ASSERT_TRUE(ended().has_value());
  const std::int64_t first = *ended();
  auto events = bus_.named("reading:session-ended");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].json(), (Json{{"session_id", s}, {"app", "Hard Copy Scan"}, {"title", "Moby-Dick"}, {"pid", 0}}));

  EXPECT_EQ(error("scan_frame", frame_args(s, "auto")),
            R"({"kind":"InvalidInput","message":"no active scan session"})");

  // A second stop closes it again, later; a failed emission is only logged.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  telemetry::ScopedCapture logs;
  bus_.fail_with("page gone");
  EXPECT_EQ(call("scan_stop", {{"sessionId", s}}).ok_json, "null");
  ASSERT_TRUE(ended().has_value());
  EXPECT_GT(*ended(), first);
  const auto warn = logs.find("failed to emit scan session-ended");
  ASSERT_EQ(warn.size(), 1U);
  EXPECT_EQ(warn[0].level, telemetry::Level::Warn);

  // A session without a row: nothing to close, the event still goes out with no title.
  bus_.fail_with(std::nullopt);
  bus_.clear();
  EXPECT_EQ(call("scan_stop", {{"sessionId", "unknown"}}).ok_json, "null");
  ASSERT_EQ(bus_.named("reading:session-ended").size(), 1U);
  EXPECT_TRUE(bus_.named("reading:session-ended")[0].json()["title"].is_null());
}

// Recognition runs outside the session lock: two frames of one session are recognised side by side.
class RendezvousEngine final : public platform::ocr::OcrEngine {
 public:
  std::expected<std::vector<platform::ocr::EngineLine>, std::string> recognize(const platform::ocr::BgraView&) override {
    std::unique_lock lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    const bool both = cv_.wait_for(lock, test_support::kPatience, [&] { return arrived_ >= 2; });
    if (!both) return std::unexpected(std::string("frames were recognised one at a time"));
    return std::vector<platform::ocr::EngineLine>{{kPageA, std::nullopt}};
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int arrived_ = 0;
};

TEST_F(ScanCommands, FramesOfOneSessionAreRecognisedSideBySide) {
  ScanState scan(std::make_shared<capture::ocr::PlatformOcrBackend>(std::make_shared<RendezvousEngine>(), nullptr));
  contract::ManagedState state;
  state.manage(db());
  state.manage(scan);
  state.manage<events::EventBus>(bus_);
  const auto& start_def = find("scan_start");
  Reply started = start_def.invoke(start_def, state, Json{{"materialId", material_}});
  ASSERT_TRUE(started.ok);
  const std::string s = Json::parse(started.ok_json).get<std::string>();
  std::vector<std::string> statuses(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      const auto& def = find("scan_frame");
      Reply r = def.invoke(def, state, Json(frame_args(s, "auto")));
      statuses[i] = r.ok ? Json::parse(r.ok_json)["status"].get<std::string>() : r.error.dump();
    });
  for (auto& t : threads) t.join();
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<std::string>{"captured", "corroborating"}));
}

#if defined(TESSARINE_TEST_HAVE_TESSERACT)
TEST_F(ScanCommands, APrintedPageThroughTheRealRecogniser) {
  ScanState scan(std::make_shared<capture::ocr::PlatformOcrBackend>(std::make_shared<platform::ocr::TesseractEngine>(), nullptr));
  contract::ManagedState state;
  state.manage(db());
  state.manage(scan);
  state.manage<events::EventBus>(bus_);
  const auto& start_def = find("scan_start");
  const std::string s =
      Json::parse(start_def.invoke(start_def, state, Json{{"materialId", material_}}).ok_json).get<std::string>();
  const auto page = test_support::render_page({"TIME WILL TELL", "WE MET AT TEA"}, 6);
  const auto& def = find("scan_frame");
  Reply r =
      def.invoke(def, state, Json(frame_args(s, "snap", page.width, page.height, text::base64_encode(page.pixels))));
  ASSERT_TRUE(r.ok) << r.error.dump();
  const Json out = Json::parse(r.ok_json);
  EXPECT_EQ(out["status"], "captured") << out.dump();
  EXPECT_EQ(out["snapshot"]["text"], "TIME WILL TELL\nWE MET AT TEA") << out.dump();
  EXPECT_EQ(out["words"], 7);
  EXPECT_EQ(out["dropped_lines"], 0);
  EXPECT_EQ(paragraphs(), 1);
}
#endif

}  // namespace
}  // namespace tess::commands
