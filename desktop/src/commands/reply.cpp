/*
 * Maps a Status to a Reply, reading the error only on failure.
 */
#include "commands/reply.hpp"

namespace tess::commands {

Reply unit_reply(const Status& outcome) {
  if (!outcome) return Reply::failure(outcome.error().serialize());
  return Reply::success("null");
}

}  // namespace tess::commands
