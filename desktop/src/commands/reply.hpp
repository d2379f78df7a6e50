#pragma once
// Turning command outcomes into replies.

#include "contract/reply.hpp"
#include "error/app_error.hpp"

namespace tess::commands {

using contract::Reply;

// A command without a value: the JSON text "null" on success, the AppError object on failure.
Reply unit_reply(const Status& outcome);

}  // namespace tess::commands
