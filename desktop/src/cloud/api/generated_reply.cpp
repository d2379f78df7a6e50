/*
 * Makes and recognises the unusable-reply error by one shared text; the path, status and reason go
 * only to the log, never into the error itself.
 */
#include "cloud/api/generated_reply.hpp"

#include "telemetry/log.hpp"

namespace tess::cloud::api {

AppError unusable_reply(std::string_view path, long status, std::string_view why) {
  telemetry::warn("tessarine_lib::api", "backend reply without a usable result",
                  {{"path", path}, {"status", status}, {"error", why}});
  return AppError::backend(std::string(kUnusableReplyText));
}

bool is_unusable_reply(const AppError& e) { return e.kind() == ErrorKind::Backend && e.text() == kUnusableReplyText; }

}  // namespace tess::cloud::api
