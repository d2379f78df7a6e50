/*
 * Records for three flows: enriching a note, reflecting on a period of learning, and parking AI
 * requests in a queue. A note request goes out and a draft comes back; when the request is parked,
 * it is wrapped together with the id of its note. A reflection response nests a record, which in
 * turn holds the measured figures and the written reflection. As in the other record headers, each
 * struct is followed by the record_spec overload that gives its JSON names, and a nested struct
 * has to be defined before the one that holds it by value.
 */
#pragma once
// The backend's records of note enrichment and reflections, and of the AI request queue's
// payloads and events.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api/record_basics.hpp"

namespace tess::cloud::api {

// Only the text has to be filled in by the caller: the two optionals start absent and the two
// lists start empty.
struct NoteAgentRequest {
  std::string text;
  std::optional<std::string> context;
  std::optional<std::string> material_title;
  std::vector<std::string> existing_folders;
  std::vector<std::string> topic_hints;
};
constexpr auto record_spec(const NoteAgentRequest*) {
  using namespace json;
  // Three field forms meet here: text is plain, the optionals use skip_if_absent and the lists use
  // detail::dflt. A new member needs a deliberate choice among them.
  return detail::located(record<NoteAgentRequest>(
      "NoteAgentRequest", " Mirrors backend `NoteAgentRequest`. Enriches a captured highlight.",
      field("text", &NoteAgentRequest::text),
      field("context", &NoteAgentRequest::context).skip_if_absent(),
      field("material_title", &NoteAgentRequest::material_title).skip_if_absent(),
      detail::dflt(field("existing_folders", &NoteAgentRequest::existing_folders)),
      detail::dflt(field("topic_hints", &NoteAgentRequest::topic_hints))));
}

struct ConceptLinkDraft {
  std::string from_concept;
  std::string to_concept;
  // A link built from its two concepts alone is "related" with weight 1.0; the spec wraps both of
  // these members in detail::dflt.
  std::string relation = "related";
  double weight = 1.0;
};
constexpr auto record_spec(const ConceptLinkDraft*) {
  using namespace json;
  return detail::located(record<ConceptLinkDraft>(
      "ConceptLinkDraft", "", field("from_concept", &ConceptLinkDraft::from_concept),
      field("to_concept", &ConceptLinkDraft::to_concept), detail::dflt(field("relation", &ConceptLinkDraft::relation)),
      detail::dflt(field("weight", &ConceptLinkDraft::weight))));
}

struct NoteDraft {
  std::string title;
  std::string summary_md;
  // Plain text with no folder id beside it, so matching it to a stored folder is left to the code
  // that uses the draft.
  std::string folder;
  std::vector<std::string> tags;
  std::vector<std::string> concepts;
  // Nothing here requires the two ends of a link to appear in `concepts`, so do not count on
  // finding them there.
  std::vector<ConceptLinkDraft> links;
};
constexpr auto record_spec(const NoteDraft*) {
  using namespace json;
  return detail::located(record<NoteDraft>(
      "NoteDraft", "", field("title", &NoteDraft::title), field("summary_md", &NoteDraft::summary_md),
      field("folder", &NoteDraft::folder), detail::dflt(field("tags", &NoteDraft::tags)),
      detail::dflt(field("concepts", &NoteDraft::concepts)), detail::dflt(field("links", &NoteDraft::links))));
}

// The payload a note request is parked with: the note and the request body.
struct NoteQueuePayload {
  // NoteDraft carries no note id, so the id has to be kept next to the request; without it a reply
  // to a parked request could not be tied to its note.
  std::string note_id;
  NoteAgentRequest request;
};
constexpr auto record_spec(const NoteQueuePayload*) {
  using namespace json;
  // This spec is not wrapped in detail::located, although the nested request's own spec is.
  return record<NoteQueuePayload>("NoteQueuePayload", "", field("note_id", &NoteQueuePayload::note_id),
                                  field("request", &NoteQueuePayload::request));
}

// ---------------------------------------------------------------------------------------------
// Reflections

struct ReflectionRequest {
  // Held as free text, so the compiler does not stop a value other than the three named in the
  // spec.
  std::string period;
  // Both bounds start at 0, which cannot be told apart from a bound really set to 0, so the caller
  // must set both.
  std::int64_t range_start = 0;
  std::int64_t range_end = 0;
  bool force = false;
};
constexpr auto record_spec(const ReflectionRequest*) {
  using namespace json;
  // The range bounds are plain fields here, whereas ReflectionRecord wraps the same two in
  // detail::dflt.
  return detail::located(record<ReflectionRequest>(
      "ReflectionRequest", "", field("period", &ReflectionRequest::period, " \"daily\" | \"weekly\" | \"monthly\"."),
      field("range_start", &ReflectionRequest::range_start), field("range_end", &ReflectionRequest::range_end),
      detail::dflt(field("force", &ReflectionRequest::force))));
}

struct ReflectionBullet {
  std::string text;
  std::optional<std::string> note;
  // Two bullets are equal when their texts match and their notes are both absent or both present
  // with the same text. An absent note differs from an empty one.
  friend bool operator==(const ReflectionBullet&, const ReflectionBullet&) = default;
};
constexpr auto record_spec(const ReflectionBullet*) {
  using namespace json;
  return detail::located(record<ReflectionBullet>("ReflectionBullet", "", field("text", &ReflectionBullet::text),
                                                  detail::opt(field("note", &ReflectionBullet::note))));
}

struct LearnerReflection {
  std::string headline;
  std::string summary;
  std::vector<ReflectionBullet> learned;
  std::vector<ReflectionBullet> slipping;
  std::vector<ReflectionBullet> focus_next;
  // Compares the lists element by element, so the same bullets in another order count as
  // different. It relies on the equality of ReflectionBullet.
  friend bool operator==(const LearnerReflection&, const LearnerReflection&) = default;
};
constexpr auto record_spec(const LearnerReflection*) {
  using namespace json;
  // All five members go through detail::dflt and start empty, so code that displays a reflection
  // should be ready for blank text and empty lists.
  return detail::located(record<LearnerReflection>(
      "LearnerReflection", "", detail::dflt(field("headline", &LearnerReflection::headline)),
      detail::dflt(field("summary", &LearnerReflection::summary)),
      detail::dflt(field("learned", &LearnerReflection::learned)),
      detail::dflt(field("slipping", &LearnerReflection::slipping)),
      detail::dflt(field("focus_next", &LearnerReflection::focus_next))));
}

struct ReflectionReading {
  std::string material_id;
  std::string material_title;
  std::int64_t passages = 0;
  std::string source;
  std::optional<std::string> source_uri;
  // nullopt means that no mastery value is given, which differs from a mastery of 0.0.
  std::optional<double> mastery;
  std::string status;
  // The mastery values are compared exactly, without a tolerance: 0.1 + 0.2 does not equal 0.3 in
  // doubles.
  friend bool operator==(const ReflectionReading&, const ReflectionReading&) = default;
};
constexpr auto record_spec(const ReflectionReading*) {
  using namespace json;
  // material_title is the only plain field of this record; the others go through detail::dflt or
  // detail::opt.
  return detail::located(record<ReflectionReading>(
      "ReflectionReading", "", detail::dflt(field("material_id", &ReflectionReading::material_id)),
      field("material_title", &ReflectionReading::material_title),
      detail::dflt(field("passages", &ReflectionReading::passages)),
      detail::dflt(field("source", &ReflectionReading::source)),
      detail::opt(field("source_uri", &ReflectionReading::source_uri)),
      detail::opt(field("mastery", &ReflectionReading::mastery)), detail::dflt(field("status", &ReflectionReading::status))));
}

struct ReflectionMetrics {
  std::int64_t time_read_ms = 0;
  std::int64_t passages_read = 0;
  std::int64_t materials_read = 0;
  std::int64_t reviews = 0;
  // Cannot express "no data", as 0.0 is both the initial value and a possible average; look at
  // `reviews` to tell the cases apart.
  double avg_recall = 0.0;
  double retention = 0.0;
  // Being optional, this average can be absent, unlike avg_recall and retention, so check it
  // before use.
  std::optional<double> assessment_avg;
  std::int64_t assessment_count = 0;
  std::int64_t active_days = 0;
  std::int64_t new_flashcards = 0;
  std::int64_t notes_created = 0;
  std::vector<ReflectionReading> readings;
  std::vector<ReflectionReading> focus_materials;
  // Covers both reading lists in order and the doubles exactly, so a tiny change in one average
  // makes two sets of metrics differ.
  friend bool operator==(const ReflectionMetrics&, const ReflectionMetrics&) = default;
};
constexpr auto record_spec(const ReflectionMetrics*) {
  using namespace json;
  using M = ReflectionMetrics;
  return detail::located(record<M>(
      "ReflectionMetrics", "", detail::dflt(field("time_read_ms", &M::time_read_ms)),
      detail::dflt(field("passages_read", &M::passages_read)), detail::dflt(field("materials_read", &M::materials_read)),
      detail::dflt(field("reviews", &M::reviews)), detail::dflt(field("avg_recall", &M::avg_recall)),
      detail::dflt(field("retention", &M::retention)), detail::opt(field("assessment_avg", &M::assessment_avg)),
      detail::dflt(field("assessment_count", &M::assessment_count)), detail::dflt(field("active_days", &M::active_days)),
      detail::dflt(field("new_flashcards", &M::new_flashcards)), detail::dflt(field("notes_created", &M::notes_created)),
      detail::dflt(field("readings", &M::readings)), detail::dflt(field("focus_materials", &M::focus_materials))));
}

// Has no equality of its own, though its metrics and reflection do. Comparing those two members
// tells whether the content changed while leaving out id and computed_at.
struct ReflectionRecord {
  std::string id;
  std::string period;
  std::int64_t range_start = 0;
  std::int64_t range_end = 0;
  std::string range_label;
  std::string status_sig;
  std::int64_t computed_at = 0;
  ReflectionMetrics metrics;
  LearnerReflection reflection;
};
constexpr auto record_spec(const ReflectionRecord*) {
  using namespace json;
  using R = ReflectionRecord;
  // metrics and reflection are plain fields; the seven before them are wrapped in detail::dflt.
  return detail::located(record<R>(
      "ReflectionRecord", "", detail::dflt(field("id", &R::id)), detail::dflt(field("period", &R::period)),
      detail::dflt(field("range_start", &R::range_start)), detail::dflt(field("range_end", &R::range_end)),
      detail::dflt(field("range_label", &R::range_label)), detail::dflt(field("status_sig", &R::status_sig)),
      detail::dflt(field("computed_at", &R::computed_at)), field("metrics", &R::metrics),
      field("reflection", &R::reflection)));
}

struct ReflectionResponse {
  ReflectionRecord record;
  bool computed = false;
};
constexpr auto record_spec(const ReflectionResponse*) {
  using namespace json;
  return detail::located(record<ReflectionResponse>("ReflectionResponse", "",
                                                    field("record", &ReflectionResponse::record),
                                                    detail::dflt(field("computed", &ReflectionResponse::computed))));
}

// ---------------------------------------------------------------------------------------------
// The AI request queue

// An alternative shape of a parked payload: the kind and the body to send.
struct Envelope {
  std::string kind;
  // Kept as a general JSON value and not as a fixed record, so one envelope type can hold the body
  // of different kinds of request; `kind` has to say how to read it.
  Json body;
};
constexpr auto record_spec(const Envelope*) {
  using namespace json;
  return record<Envelope>("Envelope", "", field("kind", &Envelope::kind), field("body", &Envelope::body));
}

// Payload of "ai:queued", "ai:completed" and "ai:failed"; `error` only in the last.
struct AiQueueEvent {
  std::string request_id;
  std::string kind;
  // Leave this as nullopt for events other than a failure: an empty string would still count as
  // present, and the skip_if_absent mark in the spec looks at absence.
  std::optional<std::string> error;
};
constexpr auto record_spec(const AiQueueEvent*) {
  using namespace json;
  return detail::located(record<AiQueueEvent>("AiQueueEvent", "", field("request_id", &AiQueueEvent::request_id),
                                              field("kind", &AiQueueEvent::kind),
                                              field("error", &AiQueueEvent::error).skip_if_absent()));
}

}  // namespace tess::cloud::api
