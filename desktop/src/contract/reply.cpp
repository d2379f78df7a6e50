/*
 * Maps a `Status` to a `Reply`, reading the error only on failure.
 */
#include "contract/reply.hpp"

namespace tess::contract {

Reply unit_reply(const Status& outcome) {
  if (!outcome) return Reply::failure(outcome.error().serialize());
  return Reply::success("null");
}

}  // namespace tess::contract
