#pragma once
// Hard-copy scanning: how a camera frame arrived and what became of it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.hpp"
#include "database/records.hpp"
#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "json/codec.hpp"
#include "capture/ocr/backend.hpp"

namespace tess::commands {

enum class CaptureMode { Auto, Snap };

constexpr auto enum_spec(const CaptureMode*) {
  return json::enumeration<CaptureMode>(
      "CaptureMode",
      " How a frame arrived: on the automatic tick, or because the learner pressed\n"
      " the shutter. The two are held to different standards, so the mode has to\n"
      " travel with the frame rather than being fixed per session \u2014 the scanner\n"
      " lets learners switch between them mid-scan.",
      json::variant_of(CaptureMode::Auto, "auto", " Continuous capture on a timer, gated on corroboration."),
      json::variant_of(CaptureMode::Snap, "snap", " One frame, taken deliberately."));
}

enum class ScanFrameStatus { Captured, Corroborating, Duplicate, TooLittleText, Illegible, NoText };

constexpr auto enum_spec(const ScanFrameStatus*) {
  return json::enumeration<ScanFrameStatus>(
      "ScanFrameStatus",
      " What became of one submitted frame.\n"
      "\n"
      " The frontend turns this straight into the coaching line under the preview,\n"
      " so each variant has to name something the learner can act on \u2014 \"hold\n"
      " steady\", \"turn the page\", \"move the book into better light\" \u2014 rather than\n"
      " just reporting that nothing happened.",
      json::variant_of(ScanFrameStatus::Captured, "captured", " New, legible text \u2014 persisted."),
      json::variant_of(ScanFrameStatus::Corroborating, "corroborating",
                       " Legible and new, but seen only once. Automatic mode is waiting for the\n"
                       " next frame to agree before committing."),
      json::variant_of(ScanFrameStatus::Duplicate, "duplicate", " Already captured earlier in this session."),
      json::variant_of(ScanFrameStatus::TooLittleText, "too-little-text",
                       " Text came back, but not enough of it to be a passage."),
      json::variant_of(ScanFrameStatus::Illegible, "illegible",
                       " Text came back and did not read like language \u2014 the usual signature of\n"
                       " a soft-focus or badly lit page."),
      json::variant_of(ScanFrameStatus::NoText, "no-text", " The recognizer found no text at all."));
}

struct ScanFrameOutcome {
  ScanFrameStatus status = ScanFrameStatus::NoText;
  std::optional<database::ParagraphSnapshot> snapshot;  // only when `status` is Captured
  float quality = 0.0F;
  std::uint32_t words = 0;
  std::uint32_t dropped_lines = 0;
};

constexpr auto record_spec(const ScanFrameOutcome*) {
  return json::record<ScanFrameOutcome>(
      "ScanFrameOutcome",
      " Result of [`scan_frame`], carrying both the outcome and the evidence\n"
      " behind it so the UI can show a live legibility read-out instead of a\n"
      " silent failure.",
      json::field("status", &ScanFrameOutcome::status),
      json::field("snapshot", &ScanFrameOutcome::snapshot,
                  " The saved passage, present only when `status` is `captured`."),
      json::field("quality", &ScanFrameOutcome::quality, " Legibility of this frame's text, 0.0 \u2026 1.0."),
      json::field("words", &ScanFrameOutcome::words, " Words that survived the legibility filter."),
      json::field("dropped_lines", &ScanFrameOutcome::dropped_lines, " Lines the filter discarded as unreadable."));
}

// The session row of a scan: app "Hard Copy Scan", title the material's title.
inline constexpr std::string_view kScanApp = "Hard Copy Scan";

// What a frame must show to be stored.
inline constexpr float kMinScanQuality = 0.62F;
inline constexpr std::uint32_t kMinWordsAuto = 12;
inline constexpr std::uint32_t kMinWordsSnap = 3;
// SimHash distances: a page within 7 bits of a captured one is the same page; two automatic
// frames within 13 bits agree.
inline constexpr int kDuplicateBits = 7;
inline constexpr int kCorroborateBits = 13;
// Largest frame accepted from the scanner page (32 Mi pixels, at most 8192 on a side; an 8K UHD
// camera frame fits).
inline constexpr std::uint32_t kMaxFrameSide = 8192;
inline constexpr std::uint64_t kMaxFramePixels = 8192ULL * 4096ULL;

// The memory of one scan session: a legible automatic frame waiting for agreement, and the
// SimHashes of the passages captured so far (it only grows).
struct ScanSession {
  std::string material_id;  // the material the scan was started for
  std::optional<std::uint64_t> pending;
  std::vector<std::uint64_t> seen;

  // Captured, Corroborating or Duplicate for a filtered text; updates the session.
  ScanFrameStatus judge(std::string_view text, bool automatic);
};

// The running scans, shared by the three scan commands, with the recogniser they use. The map's
// mutex is held only to add, look up, judge or remove a session, never while a frame is decoded,
// recognised or stored.
class ScanState {
 public:
  explicit ScanState(std::shared_ptr<capture::ocr::OcrBackend> backend) : backend_(std::move(backend)) {}

  capture::ocr::OcrBackend& backend() const { return *backend_; }
  // A fresh session for the material, replacing any of that id.
  void put(const std::string& session_id, const std::string& material_id);
  bool remove(const std::string& session_id);
  bool contains(const std::string& session_id) const;
  // The material of a running session; none when it is not running.
  std::optional<std::string> material_of(const std::string& session_id) const;
  // Runs `judge` on the session under the lock; nothing when the session is not running.
  std::optional<ScanFrameStatus> judge(const std::string& session_id, std::string_view text, bool automatic);
  std::optional<ScanSession> snapshot(const std::string& session_id) const;
  // Takes a captured hash back out of `seen` (its passage could not be stored), so the page is
  // not reported as a duplicate of something that was never kept.
  void forget_capture(const std::string& session_id, std::uint64_t hash);

 private:
  std::shared_ptr<capture::ocr::OcrBackend> backend_;
  mutable std::mutex mutex_;
  std::map<std::string, ScanSession, std::less<>> sessions_;
};

// Opens a reading session for the material and a fresh scan memory under its id; answers the id.
Result<std::string> scan_start(ScanState& scan, database::Database& db, std::string material_id);

// Recognises one camera frame (RGBA, rows top to bottom, standard Base64), grades its text and
// stores a new, legible passage; every frame it could examine gets an outcome, rejected ones too.
Result<ScanFrameOutcome> scan_frame(ScanState& scan, database::Database& db, std::string session_id,
                                    std::string material_id, std::string rgba_base64, std::uint32_t width,
                                    std::uint32_t height, CaptureMode mode);

// Drops the scan memory, closes the session and emits "reading:session-ended" (pid 0).
Status scan_stop(ScanState& scan, database::Database& db, events::EventBus& bus, std::string session_id);

}  // namespace tess::commands
