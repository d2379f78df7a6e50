/*
 * Pairs plain structs, one per stored row or input, with a compile-time description of their JSON
 * form. Each record_spec overload lists its struct's members by key, so the JSON code can handle a
 * record without knowing its type beforehand. The structs hold no logic: the stores fill them, and
 * the members have defaults, so a fresh record has zero times and clear flags. A column added to a
 * struct stays out of the JSON until its record_spec names it too.
 */
#pragma once
// Row records of the captured-content stores that the shared row records do not declare:
// sessions, the cached KWL charts and structured documents, recommendations, concept links, and
// the input of a manually saved note. Same conventions as database/records.hpp: the JSON keys
// are the column names, always written, in this order.

#include <cstdint>
#include <optional>
#include <string>

#include "database/records.hpp"
#include "json/codec.hpp"

namespace tess::database {

struct Session {
  std::string id;
  std::int64_t started_at = 0;
  // An optional here keeps "no end recorded" apart from an end time of 0; app and title likewise
  // tell absent from blank.
  std::optional<std::int64_t> ended_at;
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

// The unnamed pointer is only a tag that picks the overload by type. It is never read, so a null
// pointer will do. Each field ties a key to a member pointer: renaming the member leaves the JSON
// key as it was, while changing the string changes what readers of the JSON see.
constexpr auto record_spec(const Session*) {
  return json::record<Session>(
      "Session", "",
      json::field("id", &Session::id),
      json::field("started_at", &Session::started_at),
      json::field("ended_at", &Session::ended_at),
      json::field("app", &Session::app),
      json::field("title", &Session::title),
      json::field("updated_at", &Session::updated_at),
      json::field("deleted", &Session::deleted),
      json::field("dirty", &Session::dirty));
}

// KwlRepo::upsert takes the material, signature, payload and computed_at from its caller; the
// row's other columns are not among its parameters. That is why computed_at is separate from
// updated_at: the first is the caller's time for the content, the second belongs to the row.
struct KwlChartRow {
  std::string id;
  std::string material_id;
  std::string status_sig;
  // Held as text, so in the record's own JSON it is a string containing JSON, and a reader has to
  // parse it a second time.
  std::string payload_json;
  std::int64_t computed_at = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const KwlChartRow*) {
  // The second argument is part of the spec, not a comment. The adjacent literals join into one
  // string, so the space before each closing quote and the \n breaks belong to the text.
  return json::record<KwlChartRow>(
      "KwlChartRow",
      "A cached per-material KWL chart. `payload_json` holds the serialized\n `KwlChart` (material title, mastery, "
      "and the K/W/L item arrays) produced by\n the backend agent; the frontend parses it for display.",
      json::field("id", &KwlChartRow::id),
      json::field("material_id", &KwlChartRow::material_id),
      json::field("status_sig", &KwlChartRow::status_sig),
      json::field("payload_json", &KwlChartRow::payload_json),
      json::field("computed_at", &KwlChartRow::computed_at),
      json::field("created_at", &KwlChartRow::created_at),
      json::field("updated_at", &KwlChartRow::updated_at),
      json::field("deleted", &KwlChartRow::deleted),
      json::field("dirty", &KwlChartRow::dirty));
}

// The members from title to computed_at match DocumentFields, which the caller hands to
// DocumentsRepo::upsert. A new content column therefore has to be added in both structs and in the
// spec below.
struct MaterialDocumentRow {
  std::string id;
  std::string material_id;
  std::string title;
  std::string doc_type;
  // Opaque text like the payloads of the other caches: nothing in this struct checks that it
  // parses or that it fits the markdown beside it.
  std::string outline_json;
  std::string markdown;
  std::string source_sig;
  std::int64_t segment_count = 0;
  std::int64_t computed_at = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const MaterialDocumentRow*) {
  return json::record<MaterialDocumentRow>(
      "MaterialDocumentRow",
      "A material's structured document (M17) — the write-up of its captured\n paragraph snapshots, produced by the "
      "backend `structure_document_agent`.\n `outline_json` holds the serialized `DocumentOutline` (the layout the "
      "agent\n chose), which is fed back on every rebuild so updated snapshots refresh the\n content without "
      "reshaping the document. `source_sig` is the signature of the\n segments the document was built from.",
      json::field("id", &MaterialDocumentRow::id),
      json::field("material_id", &MaterialDocumentRow::material_id),
      json::field("title", &MaterialDocumentRow::title),
      json::field("doc_type", &MaterialDocumentRow::doc_type),
      json::field("outline_json", &MaterialDocumentRow::outline_json),
      json::field("markdown", &MaterialDocumentRow::markdown),
      json::field("source_sig", &MaterialDocumentRow::source_sig),
      json::field("segment_count", &MaterialDocumentRow::segment_count),
      json::field("computed_at", &MaterialDocumentRow::computed_at),
      json::field("created_at", &MaterialDocumentRow::created_at),
      json::field("updated_at", &MaterialDocumentRow::updated_at),
      json::field("deleted", &MaterialDocumentRow::deleted),
      json::field("dirty", &MaterialDocumentRow::dirty));
}

// dismissed and deleted are independent flags. A row is listed as active only while both are
// false, and dismissing a tombstoned row sets dismissed without bringing the row back.
struct Recommendation {
  std::string id;
  std::string kind;
  std::string payload_json;
  std::int64_t created_at = 0;
  bool dismissed = false;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const Recommendation*) {
  return json::record<Recommendation>(
      "Recommendation", "",
      json::field("id", &Recommendation::id),
      json::field("kind", &Recommendation::kind),
      json::field("payload_json", &Recommendation::payload_json),
      json::field("created_at", &Recommendation::created_at),
      json::field("dismissed", &Recommendation::dismissed),
      json::field("updated_at", &Recommendation::updated_at),
      json::field("deleted", &Recommendation::deleted),
      json::field("dirty", &Recommendation::dirty));
}

// The edge has a direction, so swapping from_concept and to_concept describes a different link.
// Both are plain strings, and the struct itself does not check that they name existing concepts.
struct ConceptLink {
  std::string id;
  std::string from_concept;
  std::string to_concept;
  std::string relation;
  // A link built without a weight counts as 1.0 rather than 0.
  double weight = 1.0;
  std::string source;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const ConceptLink*) {
  return json::record<ConceptLink>(
      "ConceptLink",
      "A directed concept↔concept edge produced by the note_agent (M14); powers the\n concept-to-concept links in "
      "the unified knowledge map.",
      json::field("id", &ConceptLink::id),
      json::field("from_concept", &ConceptLink::from_concept),
      json::field("to_concept", &ConceptLink::to_concept),
      json::field("relation", &ConceptLink::relation),
      json::field("weight", &ConceptLink::weight),
      json::field("source", &ConceptLink::source),
      json::field("created_at", &ConceptLink::created_at),
      json::field("updated_at", &ConceptLink::updated_at),
      json::field("deleted", &ConceptLink::deleted),
      json::field("dirty", &ConceptLink::dirty));
}

// Input records (also read from an array of their field values in order)

struct NewNote {
  // The one member that is not optional; the four below may each be absent.
  std::string source_text;
  std::optional<std::string> material_id;
  std::optional<std::string> session_id;
  std::optional<std::int64_t> page;
  std::optional<std::string> source_uri;
};

// Because the record may also come as an array, the order of the fields is part of the input
// format. For example ["some text", null, null, 12, null] gives page 12 and leaves the other three
// optionals empty. Inserting or moving a field would shift the meaning of arrays that callers
// already send.
constexpr auto record_spec(const NewNote*) {
  return json::record<NewNote>(
      "NewNote", "Input payload for saving a captured highlight as a note.",
      json::field("source_text", &NewNote::source_text),
      json::field("material_id", &NewNote::material_id),
      json::field("session_id", &NewNote::session_id),
      json::field("page", &NewNote::page),
      json::field("source_uri", &NewNote::source_uri))
      .accepting_sequence();
}

}  // namespace tess::database
