#pragma once
// The outcome of one sync pass: the result of sync_run and the payload of "sync:progress".

#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.hpp"

namespace tess::sync {

struct SyncSummary {
  std::uint64_t pushed = 0;  // rows sent by the push and marked clean
  std::uint64_t pulled = 0;  // pulled rows that inserted or changed a local row
  // Set only by the scheduler, to the display text of the error that ended a failed pass.
  std::optional<std::string> error;
  friend bool operator==(const SyncSummary&, const SyncSummary&) = default;
};

constexpr auto record_spec(const SyncSummary*) {
  return json::record<SyncSummary>("SyncSummary", "", json::field("pushed", &SyncSummary::pushed),
                                   json::field("pulled", &SyncSummary::pulled),
                                   json::field("error", &SyncSummary::error).skip_if_absent());
}

}  // namespace tess::sync
