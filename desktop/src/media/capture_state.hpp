/*
 * Describes one media capture for the pages: three enumerations (transcript source, phase,
 * suggested action) and the state record that holds them. Each type has a constexpr spec function
 * beside it that pairs every enumerator or member with its JSON name and, in places, a doc text.
 * The spec functions for the enumerations come before the record that uses those types as fields.
 * A change to an enumerator or member has to be made twice, once in the type and once in its spec.
 */
#pragma once
// The media capture in flight as the pages see it: the payload of "media:capture-state" and the
// result of media_capture_state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/codec.hpp"
#include "text/media_kind.hpp"

namespace tess::media {

// The event name is part of the contract with the pages, so both sides have to change together.
inline constexpr std::string_view EVENT_CAPTURE_STATE = "media:capture-state";

// Which source a transcript came from. The three behave visibly differently (captions arrive at
// once, a file decode runs ahead of playback, listening follows the playhead), so the learner
// is shown which one is at work.
enum class CaptureTier { Captions, File, Listen };

// The pointer parameter is unnamed and never read; its type alone selects the overload. The quoted
// words are what JSON carries, so an enumerator can be renamed freely in C++ while its string
// stays the same.
constexpr auto enum_spec(const CaptureTier*) {
  return json::enumeration<CaptureTier>(
      "CaptureTier",
      " Which source a transcript came from. Surfaced to the learner because the\n"
      " three have visibly different behaviour: captions arrive at once, a file\n"
      " decode fills in faster than realtime, and listening tracks the playhead.",
      json::variant_of(CaptureTier::Captions, "captions"), json::variant_of(CaptureTier::File, "file"),
      json::variant_of(CaptureTier::Listen, "listen"));
}

// Completed and Unavailable are the two ends, one with everything saved and one without a
// transcript. Watching is not an end: the transcript is done but the session is still open.
enum class MediaPhase { Detected, Captions, Listening, Transcribing, Watching, Completed, Unavailable };

// Each phase carries its own doc text here, so a new phase needs both an enumerator above and an
// entry below.
constexpr auto enum_spec(const MediaPhase*) {
  return json::enumeration<MediaPhase>(
      "MediaPhase",
      " Where a media capture has got to. The overlay renders these directly, so\n"
      " they are phrased as things that are happening rather than internal states.",
      json::variant_of(MediaPhase::Detected, "detected",
                       " A media window was recognised; no transcript source resolved yet."),
      json::variant_of(MediaPhase::Captions, "captions", " Fetching and parsing a published caption track."),
      json::variant_of(MediaPhase::Listening, "listening", " Listening to the audio the app is playing."),
      json::variant_of(MediaPhase::Transcribing, "transcribing",
                       " Running speech-to-text over captured or decoded audio."),
      json::variant_of(MediaPhase::Watching, "watching",
                       " Everything there was to transcribe is captured and saved, and the learner\n"
                       " is still on the media.\n"
                       "\n"
                       " A transcript finishing is not the same as a video finishing: a caption\n"
                       " track arrives in full within a second of pressing play, and a local file\n"
                       " decodes faster than it plays. The session stays open through this phase so\n"
                       " that recall is offered when the learner is actually done watching."),
      json::variant_of(MediaPhase::Completed, "completed", " Finished, with everything captured persisted."),
      json::variant_of(MediaPhase::Unavailable, "unavailable",
                       " No transcript could be produced; `reason` says why."));
}

// The one thing the learner can do to unblock a stalled capture; the overlay shows it as a button.
enum class MediaAction { EnableListening, GrantScreenRecording };

// The JSON words are hyphenated while the enumerators are not, so one cannot be derived from the
// other by changing case alone.
constexpr auto enum_spec(const MediaAction*) {
  return json::enumeration<MediaAction>(
      "MediaAction",
      " The one thing the learner can do to unblock a stalled capture. A capture that\n"
      " cannot go on is far more often a switch not yet turned on than a real\n"
      " failure, so the tracking card renders this as a button in the card itself.",
      json::variant_of(MediaAction::EnableListening, "enable-listening",
                       " Transcription is off. Turning it on downloads the speech model once."),
      json::variant_of(MediaAction::GrantScreenRecording, "grant-screen-recording",
                       " The operating system needs a capture permission before another app's\n"
                       " audio can be heard; the button opens the settings page."));
}

// A complete snapshot rather than a change to an earlier one: every field is present in each
// value, and the optional ones are empty when there is nothing to tell.
struct MediaCaptureState {
  std::string session_id;
  std::string material_id;
  std::string app;
  std::optional<std::string> title;
  std::optional<std::string> source_uri;
  text::MediaKind kind = text::MediaKind::Video;
  // Empty while no transcript source is resolved, as in the initial Detected phase.
  std::optional<CaptureTier> tier;
  MediaPhase phase = MediaPhase::Detected;
  // Counts media time covered by the transcript, not time elapsed since the capture began.
  std::uint64_t seconds_captured = 0;
  std::uint64_t chunks = 0;
  // True only while an advert holds the capture; adverts_skipped is the running count that remains
  // afterwards.
  bool advert = false;
  std::uint64_t adverts_skipped = 0;
  // Text for the learner that goes with the Unavailable phase; action names a remedy when one
  // exists, so a reason can stand without an action.
  std::optional<std::string> reason;
  std::optional<MediaAction> action;
  // The defaulted comparison covers every member, so a field added above takes part in equality
  // without further work.
  friend bool operator==(const MediaCaptureState&, const MediaCaptureState&) = default;
};

// Unlike equality, this list is kept by hand: a member left out here would still compare but would
// not be part of the described payload. None of the fields is marked defaulted, in contrast to the
// optional members of a caption track.
constexpr auto record_spec(const MediaCaptureState*) {
  return json::record<MediaCaptureState>(
      "MediaCaptureState", " Payload of [`EVENT_CAPTURE_STATE`].",
      json::field("session_id", &MediaCaptureState::session_id),
      json::field("material_id", &MediaCaptureState::material_id), json::field("app", &MediaCaptureState::app),
      json::field("title", &MediaCaptureState::title), json::field("source_uri", &MediaCaptureState::source_uri),
      json::field("kind", &MediaCaptureState::kind), json::field("tier", &MediaCaptureState::tier),
      json::field("phase", &MediaCaptureState::phase),
      json::field("seconds_captured", &MediaCaptureState::seconds_captured,
                  " Seconds of media covered by the transcript so far."),
      json::field("chunks", &MediaCaptureState::chunks, " Paragraph chunks persisted so far."),
      json::field("advert", &MediaCaptureState::advert,
                  " An advertisement is on the playhead and capture is held. Surfaced so the\n"
                  " card can say why nothing is being written down for the next few seconds \u2014\n"
                  " silence with no explanation reads as a bug."),
      json::field("adverts_skipped", &MediaCaptureState::adverts_skipped,
                  " How many advert breaks have been skipped this capture."),
      json::field("reason", &MediaCaptureState::reason,
                  " Why the capture is unavailable, in words the learner can act on."),
      json::field("action", &MediaCaptureState::action,
                  " The one thing that would make this work, if there is one."));
}

}  // namespace tess::media
