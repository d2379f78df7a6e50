/*
 * Pairs each sync record with a constexpr record_spec overload that binds its members to JSON
 * keys; the unnamed pointer parameter only selects the overload by type. Rows travel as RowObject,
 * so their columns are not interpreted here, but a row that is not a JSON object fails to decode.
 */
#pragma once
// The backend's records of sync: the rows pushed and the rows pulled.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api/record_basics.hpp"

namespace tess::cloud::api {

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
  // Only rejected is defaulted: {"accepted": 3} decodes as 3 accepted and 0 rejected.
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
  // No key is marked as defaulted here, so the initial values above do not stand in for missing
  // ones.
  return detail::located(record<PullResponse>("PullResponse", "", field("table", &PullResponse::table),
                                              field("rows", &PullResponse::rows),
                                              field("next_cursor", &PullResponse::next_cursor),
                                              field("has_more", &PullResponse::has_more)));
}

}  // namespace tess::cloud::api
