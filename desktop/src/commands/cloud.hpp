/*
 * Defines the data that cloud commands exchange with the pages and the backend, together with its
 * JSON form. The plain records list their fields in record_spec, while AiOutcome has a
 * hand-written codec because its shape depends on which of two alternatives it holds. Encoding,
 * decoding and the type description there must agree on the "status" tag and on the payload key of
 * each case.
 */
#pragma once
// Records of the cloud commands: the profile change, the feedback item, and `AiOutcome`, the
// answer of an AI request that may have been deferred.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "json/type_model.hpp"
#include "json/codec.hpp"

namespace tess::commands {

// The argument of auth_update_profile and, unchanged, the body sent to the backend.
struct ProfileUpdate {
  std::optional<std::string> name;
};

// optional_key marks the name as a key that may be left out of the object.
constexpr auto record_spec(const ProfileUpdate*) {
  return json::record<ProfileUpdate>("ProfileUpdate", "",
                                     json::field("name", &ProfileUpdate::name).optional_key());
}

// feedback_submit builds its request from these fields one by one instead of encoding the record,
// so a field added here does not reach the backend until it is added there as well.
struct FeedbackSubmission {
  std::string category;
  std::optional<std::uint8_t> rating;
  std::string message;
};

constexpr auto record_spec(const FeedbackSubmission*) {
  return json::record<FeedbackSubmission>(
      "FeedbackSubmission", " A learner-submitted feedback item posted to the backend for admin review.",
      json::field("category", &FeedbackSubmission::category, " One of: bug | idea | praise | other."),
      json::field("rating", &FeedbackSubmission::rating, " Optional 1\u20135 satisfaction rating.").optional_key(),
      json::field("message", &FeedbackSubmission::message));
}

// The backend's reply ("ok", under "data"), or the id of the request stored for a later attempt
// because the backend could not be reached ("queued", under "request_id").
template <class T>
struct AiOutcome {
  // A type of its own rather than a bare string, so a queued id stays distinct from a reply even
  // when T is std::string.
  struct Queued {
    std::string request_id;
  };
  // Position carries the meaning: index 0 is the reply and index 1 the queued id. The factories,
  // is_queued and the codec all rely on this order.
  std::variant<T, Queued> value;

  // Building by index avoids overload resolution between T and Queued, so the case chosen does not
  // depend on what T can be converted from.
  static AiOutcome ok(T data) { return AiOutcome{std::variant<T, Queued>(std::in_place_index<0>, std::move(data))}; }
  static AiOutcome queued(std::string request_id) {
    return AiOutcome{std::variant<T, Queued>(std::in_place_index<1>, Queued{std::move(request_id)})};
  }
  bool is_queued() const { return value.index() == 1; }
};

}  // namespace tess::commands

namespace tess::json {

// Internally tagged by "status"; registered once as the generic `AiOutcome<T>`.
template <class T>
struct Codec<commands::AiOutcome<T>> {
  using Outcome = commands::AiOutcome<T>;

  // Writes {"status":"ok","data":...} or {"status":"queued","request_id":"..."}, never both
  // payload keys. Testing is_queued first keeps std::get from throwing on the wrong alternative.
  static Json encode(const Outcome& o) {
    Json j = Json::object();
    if (!o.is_queued()) {
      j["status"] = "ok";
      j["data"] = Codec<T>::encode(std::get<0>(o.value));
    } else {
      j["status"] = "queued";
      j["request_id"] = std::get<1>(o.value).request_id;
    }
    return j;
  }

  // The tag is read before any payload, so the error names the first thing missing.
  // {"status":"queued"} fails on "request_id", not on "data". Keys that belong to neither case are
  // ignored, and a payload's own decoding error is passed on unchanged.
  static Decoded<Outcome> decode(const Json& j) {
    if (!j.is_object()) return std::unexpected(invalid_type(j, "internally tagged enum AiOutcome"));
    auto status = j.find("status");
    if (status == j.end()) return std::unexpected(missing_field("status"));
    if (*status == "ok") {
      auto data = j.find("data");
      if (data == j.end()) return std::unexpected(missing_field("data"));
      auto v = Codec<T>::decode(*data);
      if (!v) return std::unexpected(v.error());
      return Outcome::ok(std::move(*v));
    }
    if (*status == "queued") {
      auto id = j.find("request_id");
      if (id == j.end()) return std::unexpected(missing_field("request_id"));
      auto v = Codec<std::string>::decode(*id);
      if (!v) return std::unexpected(v.error());
      return Outcome::queued(std::move(*v));
    }
    // A status that is not a string also ends here, since it compares unequal to both names.
    return std::unexpected(invalid_value(*status, "`ok` or `queued`"));
  }

  // Returns a reference to the shared generic definition with T's own description as its argument,
  // so two outcomes of different T differ only in that argument.
  static json::TypeDescription describe(json::TypeCatalog& catalog) {
    // reserve lets the definition be built once; later calls, for the same or another T, go
    // straight to the reference.
    if (catalog.reserve("AiOutcome", "tess::commands::AiOutcome<T>")) {
      json::NamedType named;
      named.name = "AiOutcome";
      named.generics = {"T"};
      named.location = "commands/cloud";
      named.inner.kind = json::TypeKind::Enumeration;
      named.inner.name = "AiOutcome";
      named.inner.representation = {json::Representation::Internal, "status", {}};
      json::VariantDescription ok{"ok", {}, json::VariantShape::Named, {}, {}};
      // The payload is described as the parameter T, not the concrete type, because this one
      // definition serves every instantiation.
      ok.named.push_back({"data", {json::TypeDescription::type_parameter("T")}, {}, false});
      json::VariantDescription queued{"queued", {}, json::VariantShape::Named, {}, {}};
      queued.named.push_back({"request_id", {json::TypeDescription::prim(json::Primitive::String)}, {}, false});
      named.inner.variants = {ok, queued};
      catalog.store(std::move(named));
    }
    return json::TypeDescription::reference("AiOutcome", {Codec<T>::describe(catalog)});
  }
};

}  // namespace tess::json
