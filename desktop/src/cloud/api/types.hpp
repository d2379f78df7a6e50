#pragma once
// The backend's request and reply records, declared once each (see json/codec.hpp). Members are
// written in declaration order; a defaulted member takes its initial value when missing; an
// optional member reads a missing key or null as absent and is written as null, except where
// declared `skip_if_absent` (left out of the written body). Unlisted members are skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace tess::cloud::api {

using json::Json;

namespace detail {
// Defaulted members may be left out by the pages too: optional keys in the contract.
template <class F>
constexpr F dflt(F f) {
  return f.defaulted().optional_key();
}
template <class F>
constexpr F opt(F f) {
  return f.optional_key();
}
template <class S>
constexpr S located(S s) {
  s.location = "api/types";
  return s;
}
}  // namespace detail

// A JSON object passed through as it is (a synced row). Anything but an object is refused.
struct RowObject {
  Json value = Json::object();
  friend bool operator==(const RowObject&, const RowObject&) = default;
};

}  // namespace tess::cloud::api

namespace tess::json {
template <>
struct Codec<cloud::api::RowObject> {
  static Json encode(const cloud::api::RowObject& v) { return v.value; }
  static Decoded<cloud::api::RowObject> decode(const Json& j) {
    if (!j.is_object()) return std::unexpected(invalid_type(j, "a map"));
    return cloud::api::RowObject{j};
  }
  static Decoded<cloud::api::RowObject> decode(Json&& j) {
    if (!j.is_object()) return std::unexpected(invalid_type(j, "a map"));
    return cloud::api::RowObject{std::move(j)};
  }
  static TypeDescription describe(TypeCatalog& c) { return Codec<Json>::describe(c); }
};
}  // namespace tess::json

namespace tess::cloud::api {

// ---------------------------------------------------------------------------------------------
// Account and usage

struct Credentials {
  std::string email;
  std::string password;
  std::optional<std::string> name;
};
constexpr auto record_spec(const Credentials*) {
  using namespace json;
  return detail::located(record<Credentials>("Credentials", "", field("email", &Credentials::email),
                                             field("password", &Credentials::password),
                                             detail::opt(field("name", &Credentials::name))));
}

// Body of login and register: the e-mail as typed, the password, and for register the trimmed
// name when one was given.
struct AuthBody {
  std::string email;
  std::string password;
  std::optional<std::string> name;
};
constexpr auto record_spec(const AuthBody*) {
  using namespace json;
  return record<AuthBody>("AuthBody", "", field("email", &AuthBody::email), field("password", &AuthBody::password),
                          field("name", &AuthBody::name).skip_if_absent());
}

struct RefreshBody {
  std::string refresh;
};
constexpr auto record_spec(const RefreshBody*) {
  using namespace json;
  return record<RefreshBody>("RefreshBody", "", field("refresh", &RefreshBody::refresh));
}

struct EmailBody {
  std::string email;
};
constexpr auto record_spec(const EmailBody*) {
  using namespace json;
  return record<EmailBody>("EmailBody", "", field("email", &EmailBody::email));
}

struct TokenPair {
  std::string access;
  std::string refresh;
  std::string token_type = "bearer";
};
constexpr auto record_spec(const TokenPair*) {
  using namespace json;
  return detail::located(record<TokenPair>("TokenPair", "", field("access", &TokenPair::access),
                                           field("refresh", &TokenPair::refresh),
                                           detail::dflt(field("token_type", &TokenPair::token_type))));
}

struct Detail {
  std::string detail;
};
constexpr auto record_spec(const Detail*) {
  using namespace json;
  return detail::located(record<Detail>("Detail", "", field("detail", &Detail::detail)));
}

struct MeResponse {
  std::string id;
  std::string email;
  std::optional<std::string> name;
  std::string created_at;
};
constexpr auto record_spec(const MeResponse*) {
  using namespace json;
  return detail::located(record<MeResponse>("MeResponse", "", field("id", &MeResponse::id),
                                            field("email", &MeResponse::email),
                                            detail::opt(field("name", &MeResponse::name)),
                                            field("created_at", &MeResponse::created_at)));
}

// The sign-in state as the pages see it; both optional members are always written.
struct AuthStatus {
  bool signed_in = false;
  std::optional<std::string> email;
  std::optional<std::string> name;
  // A sentence for the learner when the account's content did not follow the change as asked:
  // changes kept on this device at a sign-out, or content not yet removed at a change of account
  // or a sign-out (and held back meanwhile); absent otherwise, and then not written.
  std::optional<std::string> notice;

  static AuthStatus signed_out() { return {}; }
  static AuthStatus from_me(const MeResponse& me) { return {true, me.email, me.name, std::nullopt}; }
  friend bool operator==(const AuthStatus&, const AuthStatus&) = default;
};
constexpr auto record_spec(const AuthStatus*) {
  using namespace json;
  return detail::located(record<AuthStatus>(
      "AuthStatus", "", field("signed_in", &AuthStatus::signed_in), field("email", &AuthStatus::email),
      field("name", &AuthStatus::name),
      field("notice", &AuthStatus::notice,
            "Said to the learner when the content did not follow the account as asked: changes kept on this "
            "device at a sign-out, or content not yet removed (and not shown meanwhile).")
          .skip_if_absent()));
}

struct UsagePoint {
  std::string date;
  std::int64_t calls = 0;
  std::int64_t tokens = 0;
};
constexpr auto record_spec(const UsagePoint*) {
  using namespace json;
  return detail::located(record<UsagePoint>("UsagePoint", "One day on the AI-usage timeline",
                                            field("date", &UsagePoint::date), field("calls", &UsagePoint::calls),
                                            field("tokens", &UsagePoint::tokens)));
}

struct UsageBreakdownItem {
  std::string kind;
  std::int64_t calls = 0;
  std::int64_t tokens = 0;
};
constexpr auto record_spec(const UsageBreakdownItem*) {
  using namespace json;
  return detail::located(record<UsageBreakdownItem>(
      "UsageBreakdownItem", "Aggregated usage for one AI learning activity kind",
      field("kind", &UsageBreakdownItem::kind), field("calls", &UsageBreakdownItem::calls),
      field("tokens", &UsageBreakdownItem::tokens)));
}

struct UsageSummary {
  std::int64_t days = 0;
  std::string start;
  std::string end;
  std::int64_t total_tokens = 0;
  std::int64_t total_calls = 0;
  std::vector<UsagePoint> series;
  std::vector<UsageBreakdownItem> breakdown;
};
constexpr auto record_spec(const UsageSummary*) {
  using namespace json;
  return detail::located(record<UsageSummary>(
      "UsageSummary", "Per-user AI usage over a rolling window", field("days", &UsageSummary::days),
      field("start", &UsageSummary::start), field("end", &UsageSummary::end),
      field("total_tokens", &UsageSummary::total_tokens), field("total_calls", &UsageSummary::total_calls),
      field("series", &UsageSummary::series), field("breakdown", &UsageSummary::breakdown)));
}

// ---------------------------------------------------------------------------------------------
// Sync

struct PushRequest {
  std::map<std::string, std::vector<RowObject>> tables;
};
constexpr auto record_spec(const PushRequest*) {
  using namespace json;
  return record<PushRequest>("PushRequest", "", field("tables", &PushRequest::tables));
}

struct PushResponse {
  std::int64_t accepted = 0;
  std::int64_t rejected = 0;
};
constexpr auto record_spec(const PushResponse*) {
  using namespace json;
  return detail::located(record<PushResponse>("PushResponse", "", field("accepted", &PushResponse::accepted),
                                              detail::dflt(field("rejected", &PushResponse::rejected))));
}

struct PullResponse {
  std::string table;
  std::vector<RowObject> rows;
  std::int64_t next_cursor = 0;
  bool has_more = false;
};
constexpr auto record_spec(const PullResponse*) {
  using namespace json;
  return detail::located(record<PullResponse>("PullResponse", "", field("table", &PullResponse::table),
                                              field("rows", &PullResponse::rows),
                                              field("next_cursor", &PullResponse::next_cursor),
                                              field("has_more", &PullResponse::has_more)));
}

// ---------------------------------------------------------------------------------------------
// Flashcards

struct FlashcardRequest {
  std::string chunk;
  std::int64_t count = 10;
  std::optional<std::string> material_id;
};
constexpr auto record_spec(const FlashcardRequest*) {
  using namespace json;
  return detail::located(record<FlashcardRequest>("FlashcardRequest", "", field("chunk", &FlashcardRequest::chunk),
                                                  detail::dflt(field("count", &FlashcardRequest::count)),
                                                  detail::opt(field("material_id", &FlashcardRequest::material_id))));
}

// The backend's card (not the stored flashcard row, which is `Flashcard` in the bindings; this one
// is `GeneratedFlashcard` there, so that the pages can name both).
struct Flashcard {
  std::string front;
  std::string back;
  std::vector<std::string> tags;
};
constexpr auto record_spec(const Flashcard*) {
  using namespace json;
  return detail::located(record<Flashcard>("GeneratedFlashcard", "", field("front", &Flashcard::front),
                                           field("back", &Flashcard::back),
                                           detail::dflt(field("tags", &Flashcard::tags))));
}

struct FlashcardResponse {
  std::vector<Flashcard> cards;
};
constexpr auto record_spec(const FlashcardResponse*) {
  using namespace json;
  return detail::located(record<FlashcardResponse>("FlashcardResponse", "", field("cards", &FlashcardResponse::cards)));
}

// ---------------------------------------------------------------------------------------------
// Assessments and grading

struct AssessmentRequest {
  std::vector<std::string> materials;
  std::vector<std::string> question_types;
  std::int64_t count = 10;
  std::optional<std::string> prior_performance;
};
constexpr auto record_spec(const AssessmentRequest*) {
  using namespace json;
  return detail::located(record<AssessmentRequest>(
      "AssessmentRequest", "", field("materials", &AssessmentRequest::materials),
      detail::dflt(field("question_types", &AssessmentRequest::question_types)),
      detail::dflt(field("count", &AssessmentRequest::count)),
      field("prior_performance", &AssessmentRequest::prior_performance).skip_if_absent()));
}

struct MatchPair {
  std::string left;
  std::string right;
};
constexpr auto record_spec(const MatchPair*) {
  using namespace json;
  return detail::located(record<MatchPair>("MatchPair", " One left↔right correspondence in a `matching` question.",
                                           field("left", &MatchPair::left), field("right", &MatchPair::right)));
}

struct Question {
  std::string id;
  std::string type;
  std::string prompt;
  std::optional<std::vector<std::string>> choices;
  std::optional<std::string> correct;
  std::optional<std::vector<std::string>> answers;
  std::optional<std::vector<MatchPair>> pairs;
  std::optional<std::string> difficulty;
  std::optional<std::string> concept_;  // "concept" on the wire
  std::optional<std::string> rationale;
};
constexpr auto record_spec(const Question*) {
  using namespace json;
  return detail::located(record<Question>(
      "Question",
      " A generated question in any of the seven supported formats.\n"
      "\n"
      " Which optional field carries the answer depends on `kind`: `choices` +\n"
      " `correct` for the single-choice formats, `answers` for `multi_select`,\n"
      " `fill_blank` and `ordering`, and `pairs` for `matching`. `correct` is always\n"
      " populated with a human-readable canonical answer so the review UI has one\n"
      " field it can render regardless of format.",
      field("id", &Question::id), field("type", &Question::type), field("prompt", &Question::prompt),
      detail::opt(field("choices", &Question::choices)), detail::opt(field("correct", &Question::correct)),
      detail::opt(field("answers", &Question::answers)), detail::opt(field("pairs", &Question::pairs)),
      detail::opt(field("difficulty", &Question::difficulty)), detail::opt(field("concept", &Question::concept_)),
      detail::opt(field("rationale", &Question::rationale))));
}

struct GeneratedAssessment {
  std::string title;
  std::vector<Question> questions;
};
constexpr auto record_spec(const GeneratedAssessment*) {
  using namespace json;
  return detail::located(record<GeneratedAssessment>("GeneratedAssessment", "",
                                                     field("title", &GeneratedAssessment::title),
                                                     field("questions", &GeneratedAssessment::questions)));
}

struct AnswerSubmission {
  std::string question_id;
  std::string answer;
};
constexpr auto record_spec(const AnswerSubmission*) {
  using namespace json;
  return detail::located(record<AnswerSubmission>("AnswerSubmission", "",
                                                  field("question_id", &AnswerSubmission::question_id),
                                                  field("answer", &AnswerSubmission::answer)));
}

struct GradeRequest {
  GeneratedAssessment assessment;
  std::vector<AnswerSubmission> answers;
};
constexpr auto record_spec(const GradeRequest*) {
  using namespace json;
  return detail::located(record<GradeRequest>("GradeRequest", "", field("assessment", &GradeRequest::assessment),
                                              field("answers", &GradeRequest::answers)));
}

struct QuestionFeedback {
  std::string question_id;
  bool correct = false;
  std::string explanation;
  std::optional<std::string> suggested_review;
  std::optional<double> credit;
};
constexpr auto record_spec(const QuestionFeedback*) {
  using namespace json;
  return detail::located(record<QuestionFeedback>(
      "QuestionFeedback", "", field("question_id", &QuestionFeedback::question_id),
      field("correct", &QuestionFeedback::correct), field("explanation", &QuestionFeedback::explanation),
      detail::opt(field("suggested_review", &QuestionFeedback::suggested_review)),
      detail::opt(field("credit", &QuestionFeedback::credit,
                        " Partial credit in [0.0, 1.0] for compound formats (multi-select, matching,\n"
                        " ordering, cloze, short answer). `None` when the question is genuinely\n"
                        " all-or-nothing."))));
}

struct GradingReport {
  double score = 0.0;
  std::vector<QuestionFeedback> feedback;
  std::string comprehension_summary;
};
constexpr auto record_spec(const GradingReport*) {
  using namespace json;
  return detail::located(record<GradingReport>("GradingReport", "", field("score", &GradingReport::score),
                                               field("feedback", &GradingReport::feedback),
                                               field("comprehension_summary", &GradingReport::comprehension_summary)));
}

// ---------------------------------------------------------------------------------------------
// Structured documents

struct DocumentSegment {
  std::string id;
  std::optional<std::int64_t> page;
  std::string text;
};
constexpr auto record_spec(const DocumentSegment*) {
  using namespace json;
  return detail::located(record<DocumentSegment>(
      "DocumentSegment",
      " One captured paragraph snapshot sent to the agent as source material.\n"
      " Mirrors backend `DocumentSegment`.",
      detail::dflt(field("id", &DocumentSegment::id)), field("page", &DocumentSegment::page).skip_if_absent(),
      field("text", &DocumentSegment::text)));
}

struct DocumentRequest {
  std::string material_id;
  std::optional<std::string> material_title;
  std::vector<DocumentSegment> segments;
  bool force = false;
};
constexpr auto record_spec(const DocumentRequest*) {
  using namespace json;
  return detail::located(record<DocumentRequest>(
      "DocumentRequest",
      " Request for a material's structured document. `segments` carries the\n"
      " learner's current (possibly just-corrected) snapshots so the document is\n"
      " built from what they see, not from whatever last reached the backend.",
      field("material_id", &DocumentRequest::material_id),
      field("material_title", &DocumentRequest::material_title).skip_if_absent(),
      detail::dflt(field("segments", &DocumentRequest::segments)), detail::dflt(field("force", &DocumentRequest::force))));
}

struct DocumentSectionSpec {
  std::string heading;
  std::string purpose;
};
constexpr auto record_spec(const DocumentSectionSpec*) {
  using namespace json;
  return detail::located(record<DocumentSectionSpec>(
      "DocumentSectionSpec", " One section of the layout the agent chose. Mirrors `DocumentSectionSpec`.",
      field("heading", &DocumentSectionSpec::heading), detail::dflt(field("purpose", &DocumentSectionSpec::purpose))));
}

struct DocumentOutline {
  std::string doc_type;
  std::string rationale;
  std::vector<DocumentSectionSpec> sections;
  std::vector<std::string> conventions;
};
constexpr auto record_spec(const DocumentOutline*) {
  using namespace json;
  return detail::located(record<DocumentOutline>(
      "DocumentOutline",
      " The agent's chosen layout — the part that must survive regeneration so a\n"
      " learner's document keeps its shape as snapshots change. Mirrors\n"
      " `DocumentOutline`.",
      detail::dflt(field("doc_type", &DocumentOutline::doc_type)),
      detail::dflt(field("rationale", &DocumentOutline::rationale)),
      detail::dflt(field("sections", &DocumentOutline::sections)),
      detail::dflt(field("conventions", &DocumentOutline::conventions))));
}

struct MaterialDocument {
  std::string material_id;
  std::string material_title;
  std::string title;
  std::string doc_type;
  DocumentOutline outline;
  std::string markdown;
  std::string source_sig;
  std::int64_t segment_count = 0;
  std::int64_t computed_at = 0;
};
constexpr auto record_spec(const MaterialDocument*) {
  using namespace json;
  return detail::located(record<MaterialDocument>(
      "MaterialDocument", " The persisted + API-facing structured document. Mirrors `MaterialDocument`.",
      field("material_id", &MaterialDocument::material_id),
      detail::dflt(field("material_title", &MaterialDocument::material_title)),
      detail::dflt(field("title", &MaterialDocument::title)), detail::dflt(field("doc_type", &MaterialDocument::doc_type)),
      detail::dflt(field("outline", &MaterialDocument::outline)),
      detail::dflt(field("markdown", &MaterialDocument::markdown)),
      detail::dflt(field("source_sig", &MaterialDocument::source_sig)),
      detail::dflt(field("segment_count", &MaterialDocument::segment_count)),
      detail::dflt(field("computed_at", &MaterialDocument::computed_at))));
}

struct DocumentResponse {
  MaterialDocument document;
  bool computed = false;
};
constexpr auto record_spec(const DocumentResponse*) {
  using namespace json;
  return detail::located(record<DocumentResponse>("DocumentResponse", "",
                                                  field("document", &DocumentResponse::document),
                                                  detail::dflt(field("computed", &DocumentResponse::computed))));
}

// ---------------------------------------------------------------------------------------------
// KWL charts

struct KwlRequest {
  std::string material_id;
  std::optional<std::string> material_title;
  bool force = false;
};
constexpr auto record_spec(const KwlRequest*) {
  using namespace json;
  return detail::located(record<KwlRequest>("KwlRequest", "", field("material_id", &KwlRequest::material_id),
                                            field("material_title", &KwlRequest::material_title).skip_if_absent(),
                                            detail::dflt(field("force", &KwlRequest::force))));
}

struct KwlItem {
  std::string text;
  std::optional<std::string> note;
  friend bool operator==(const KwlItem&, const KwlItem&) = default;
};
constexpr auto record_spec(const KwlItem*) {
  using namespace json;
  return detail::located(
      record<KwlItem>("KwlItem", "", field("text", &KwlItem::text), detail::opt(field("note", &KwlItem::note))));
}

struct KwlChart {
  std::string material_id;
  std::string material_title;
  double mastery = 0.0;
  std::string policy_action;
  std::string status_sig;
  std::int64_t computed_at = 0;
  std::vector<KwlItem> know;
  std::vector<KwlItem> want;
  std::vector<KwlItem> learned;
  std::string summary;
  friend bool operator==(const KwlChart&, const KwlChart&) = default;
};
constexpr auto record_spec(const KwlChart*) {
  using namespace json;
  return detail::located(record<KwlChart>(
      "KwlChart", "", field("material_id", &KwlChart::material_id), field("material_title", &KwlChart::material_title),
      detail::dflt(field("mastery", &KwlChart::mastery)), detail::dflt(field("policy_action", &KwlChart::policy_action)),
      detail::dflt(field("status_sig", &KwlChart::status_sig)),
      detail::dflt(field("computed_at", &KwlChart::computed_at)), detail::dflt(field("know", &KwlChart::know)),
      detail::dflt(field("want", &KwlChart::want)), detail::dflt(field("learned", &KwlChart::learned)),
      detail::dflt(field("summary", &KwlChart::summary))));
}

struct KwlResponse {
  KwlChart chart;
  bool computed = false;
};
constexpr auto record_spec(const KwlResponse*) {
  using namespace json;
  return detail::located(record<KwlResponse>("KwlResponse", "", field("chart", &KwlResponse::chart),
                                             detail::dflt(field("computed", &KwlResponse::computed))));
}

// ---------------------------------------------------------------------------------------------
// Note enrichment

struct NoteAgentRequest {
  std::string text;
  std::optional<std::string> context;
  std::optional<std::string> material_title;
  std::vector<std::string> existing_folders;
  std::vector<std::string> topic_hints;
};
constexpr auto record_spec(const NoteAgentRequest*) {
  using namespace json;
  return detail::located(record<NoteAgentRequest>(
      "NoteAgentRequest", "", field("text", &NoteAgentRequest::text),
      field("context", &NoteAgentRequest::context).skip_if_absent(),
      field("material_title", &NoteAgentRequest::material_title).skip_if_absent(),
      detail::dflt(field("existing_folders", &NoteAgentRequest::existing_folders)),
      detail::dflt(field("topic_hints", &NoteAgentRequest::topic_hints))));
}

struct ConceptLinkDraft {
  std::string from_concept;
  std::string to_concept;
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
  std::string folder;
  std::vector<std::string> tags;
  std::vector<std::string> concepts;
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
  std::string note_id;
  NoteAgentRequest request;
};
constexpr auto record_spec(const NoteQueuePayload*) {
  using namespace json;
  return record<NoteQueuePayload>("NoteQueuePayload", "", field("note_id", &NoteQueuePayload::note_id),
                                  field("request", &NoteQueuePayload::request));
}

// ---------------------------------------------------------------------------------------------
// Reflections

struct ReflectionRequest {
  std::string period;
  std::int64_t range_start = 0;
  std::int64_t range_end = 0;
  bool force = false;
};
constexpr auto record_spec(const ReflectionRequest*) {
  using namespace json;
  return detail::located(record<ReflectionRequest>(
      "ReflectionRequest", "", field("period", &ReflectionRequest::period, " \"daily\" | \"weekly\" | \"monthly\""),
      field("range_start", &ReflectionRequest::range_start), field("range_end", &ReflectionRequest::range_end),
      detail::dflt(field("force", &ReflectionRequest::force))));
}

struct ReflectionBullet {
  std::string text;
  std::optional<std::string> note;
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
  friend bool operator==(const LearnerReflection&, const LearnerReflection&) = default;
};
constexpr auto record_spec(const LearnerReflection*) {
  using namespace json;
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
  std::optional<double> mastery;
  std::string status;
  friend bool operator==(const ReflectionReading&, const ReflectionReading&) = default;
};
constexpr auto record_spec(const ReflectionReading*) {
  using namespace json;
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
  double avg_recall = 0.0;
  double retention = 0.0;
  std::optional<double> assessment_avg;
  std::int64_t assessment_count = 0;
  std::int64_t active_days = 0;
  std::int64_t new_flashcards = 0;
  std::int64_t notes_created = 0;
  std::vector<ReflectionReading> readings;
  std::vector<ReflectionReading> focus_materials;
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
  std::optional<std::string> error;
};
constexpr auto record_spec(const AiQueueEvent*) {
  using namespace json;
  return detail::located(record<AiQueueEvent>("AiQueueEvent", "", field("request_id", &AiQueueEvent::request_id),
                                              field("kind", &AiQueueEvent::kind),
                                              field("error", &AiQueueEvent::error).skip_if_absent()));
}

}  // namespace tess::cloud::api
