#pragma once
// What every record of the backend's requests and replies shares: the declaration helpers of
// their optional keys and the pass-through JSON object.

#include <utility>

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
