/*
 * Turns camera frames into stored paragraphs. scan_start opens the session row and its memory,
 * scan_frame takes a frame through size checks, decoding, recognition, grading and judging to the
 * write, and scan_stop clears the memory and ends the row. Judging comes after grading, so a frame
 * rejected as poor never alters the session memory.
 */
#include "commands/scan.hpp"

#include "text/simhash.hpp"
#include "database/paragraphs.hpp"
#include "database/sessions.hpp"
#include "events/session_ended.hpp"
#include "capture/ocr/quality.hpp"
#include "telemetry/log.hpp"
#include "text/base64.hpp"
#include "text/unicode.hpp"

namespace tess::commands {
namespace {

constexpr std::string_view kLogTarget = "tessarine_lib::commands::scan";

ScanFrameOutcome outcome(ScanFrameStatus status, const capture::ocr::FilteredText& f) {
  ScanFrameOutcome o;
  o.status = status;
  o.quality = f.quality;
  o.words = f.words;
  o.dropped_lines = f.dropped_lines;
  return o;
}

}  // namespace

// Captured pages are compared first, so a repeated page is a Duplicate in either mode and leaves
// `pending` as it was. A distance of 7 bits is still a Duplicate; 8 goes on.
ScanFrameStatus ScanSession::judge(std::string_view text, bool automatic) {
  const std::uint64_t h = text::fingerprint(text);
  for (std::uint64_t s : seen)
    if (text::hamming(s, h) <= kDuplicateBits) return ScanFrameStatus::Duplicate;
  // At a distance of 14 bits the new fingerprint replaces the waiting one, so the next frame is
  // compared with the latest frame, not the first. A snapped frame skips this wait.
  if (automatic && (!pending || text::hamming(*pending, h) > kCorroborateBits)) {
    pending = h;
    return ScanFrameStatus::Corroborating;
  }
  // A capture in either mode clears the waiting frame, so the next new page needs its own two
  // agreeing automatic frames.
  pending.reset();
  seen.push_back(h);
  return ScanFrameStatus::Captured;
}

void ScanState::put(const std::string& session_id, const std::string& material_id) {
  std::lock_guard lock(mutex_);
  ScanSession fresh;
  fresh.material_id = material_id;
  sessions_.insert_or_assign(session_id, std::move(fresh));
}

// Answers a copy, which stays valid after the lock is released and the session is removed.
std::optional<std::string> ScanState::material_of(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  return it->second.material_id;
}

bool ScanState::remove(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  return sessions_.erase(session_id) > 0;
}

bool ScanState::contains(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  return sessions_.contains(session_id);
}

// Test and update share one lock, so when two frames arrive together the later one sees what the
// earlier one left.
std::optional<ScanFrameStatus> ScanState::judge(const std::string& session_id, std::string_view text, bool automatic) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  return it->second.judge(text, automatic);
}

std::optional<ScanSession> ScanState::snapshot(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

void ScanState::forget_capture(const std::string& session_id, std::uint64_t hash) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return;
  auto& seen = it->second.seen;
  for (auto s = seen.rbegin(); s != seen.rend(); ++s)
    if (*s == hash) {
      // A reverse iterator's base() lies one element past the one it refers to, hence the
      // std::next. With `seen` = {A, B} and `s` at B, s.base() is end() and std::next(s).base() is
      // B.
      seen.erase(std::next(s).base());
      return;
    }
}

// The memory is added last because its key is the id of the new row; a failed insert leaves no
// running scan.
Result<std::string> scan_start(ScanState& scan, database::Database& db, std::string material_id) {
  const std::string id(text::trim(material_id));
  if (id.empty()) return invalid_input("material_id must not be empty");
  auto material = database::MaterialsRepo::get(db, id);
  if (!material) return fail(std::move(material.error()));
  if (!*material) return fail(AppError::not_found());
  auto session = database::insert_session(db, std::string(kScanApp), (*material)->title);
  if (!session) return fail(std::move(session.error()));
  scan.put(session->id, id);
  return session->id;
}

Result<ScanFrameOutcome> scan_frame(ScanState& scan, database::Database& db, std::string session_id,
                                    std::string material_id, std::string rgba_base64, std::uint32_t width,
                                    std::uint32_t height, CaptureMode mode) {
  const std::string sid(text::trim(session_id));
  const std::string mid(text::trim(material_id));
  if (sid.empty() || mid.empty()) return invalid_input("session_id and material_id are required");
  const auto material = scan.material_of(sid);
  if (!material) return invalid_input("no active scan session");
  // A frame is stored under the material its session was started for, never another.
  if (*material != mid) return invalid_input("material_id is not the material of this scan session");

  // The frame is outside input: its size is checked before anything is decoded or read.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  const std::uint64_t max_bytes = kMaxFramePixels * 4;
  // Both limits matter: 8192 x 8192 passes the side check but has twice the pixels allowed. The
  // product is 64-bit, so large sides cannot wrap below the limit.
  if (width > kMaxFrameSide || height > kMaxFrameSide || pixels > kMaxFramePixels)
    return invalid_input("frame of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is larger than the scanner accepts");
  // Four Base64 characters carry three bytes, so this bounds the decoded size before decoding. The
  // largest frame, 134217728 bytes, takes 178956972 characters, which gives 134217729 here; the 2
  // spare bytes allow for such padding.
  if (rgba_base64.size() / 4 * 3 > max_bytes + 2)
    return invalid_input("frame of " + std::to_string(rgba_base64.size()) +
                         " Base64 characters is larger than the scanner accepts");
  auto bytes = text::base64_decode(rgba_base64);
  if (!bytes) return invalid_input("invalid frame encoding: " + bytes.error());
  rgba_base64 = std::string();
  if (pixels > 0 && bytes->size() > pixels * 4)
    return invalid_input("frame has " + std::to_string(bytes->size()) + " bytes but width x height x 4 is " +
                         std::to_string(pixels * 4));

  auto frame = scan.backend().recognize_rgba(*bytes, width, height);
  if (!frame) return fail(AppError::internal("ocr failed: " + frame.error().display()));
  if (!*frame) return outcome(ScanFrameStatus::NoText, {});

  const capture::ocr::FilteredText filtered = capture::ocr::filter_lines((*frame)->lines);
  // Keeps the count of dropped lines, so the reply can tell a page of unreadable lines from one
  // where nothing was recognised.
  if (filtered.text.empty()) {
    capture::ocr::FilteredText none;
    none.dropped_lines = filtered.dropped_lines;
    return outcome(ScanFrameStatus::NoText, none);
  }
  if (filtered.quality < kMinScanQuality) return outcome(ScanFrameStatus::Illegible, filtered);
  const bool automatic = mode == CaptureMode::Auto;
  // Eight words are enough from the shutter but too few on the automatic tick. Quality was tested
  // first, so a frame failing both is Illegible.
  if (filtered.words < (automatic ? kMinWordsAuto : kMinWordsSnap))
    return outcome(ScanFrameStatus::TooLittleText, filtered);

  // The lock was not held during recognition, so the session may have been stopped since the first
  // lookup; its memory is then gone and nothing is stored.
  const auto verdict = scan.judge(sid, filtered.text, automatic);
  if (!verdict) return invalid_input("no active scan session");
  if (*verdict != ScanFrameStatus::Captured) return outcome(*verdict, filtered);

  database::NewParagraph p;
  p.session_id = sid;
  p.material_id = mid;
  p.text = filtered.text;
  p.hash = text::hex_fingerprint(filtered.text);
  p.lossy = false;
  auto stored = database::ParagraphsRepo::save(db, p);
  if (!stored) {
    // Judging also cleared `pending`, so in automatic mode the page needs two agreeing frames
    // again.
    scan.forget_capture(sid, text::fingerprint(filtered.text));
    return fail(std::move(stored.error()));
  }
  ScanFrameOutcome o = outcome(ScanFrameStatus::Captured, filtered);
  o.snapshot = std::move(*stored);
  return o;
}

Status scan_stop(ScanState& scan, database::Database& db, events::EventBus& bus, std::string session_id) {
  const std::string sid(text::trim(session_id));
  if (sid.empty()) return invalid_input("session_id must not be empty");
  // Removed first, so a frame still being recognised is refused at judging even if a database step
  // below fails. The result is ignored: a session without memory still gets its row closed.
  scan.remove(sid);
  auto title =
      db.query_optional("SELECT title FROM sessions WHERE id = ?1", database::column<std::optional<std::string>>, sid);
  if (!title) return fail(std::move(title.error()));
  if (auto ended = database::end_session(db, sid); !ended) return fail(std::move(ended.error()));
  events::EndedPayload payload;
  payload.session_id = sid;
  payload.app = std::string(kScanApp);
  // The outer optional is empty when there is no row, the inner one when the title is NULL; both
  // become no title.
  payload.title = title->value_or(std::nullopt);
  payload.pid = 0;
  // The row is already closed, so a failed event is logged and the stop still succeeds.
  if (auto s = events::emit_session_ended(bus, payload); !s)
    telemetry::warn(kLogTarget, "failed to emit scan session-ended", {{"error", s.error().fmt()}});
  return {};
}

}  // namespace tess::commands
