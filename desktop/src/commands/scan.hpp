#pragma once
// Hard-copy scanning: how a camera frame arrived and what became of it.

#include <cstdint>
#include <optional>

#include "database/records.hpp"
#include "json/codec.hpp"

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

}  // namespace tess::commands
