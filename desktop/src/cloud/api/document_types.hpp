#pragma once
// The backend's records of structured documents and KWL charts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api/record_basics.hpp"

namespace tess::cloud::api {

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

}  // namespace tess::cloud::api
