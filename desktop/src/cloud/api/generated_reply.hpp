#pragma once
// Replies to requests for generated work: flashcards, an assessment, a grade, a note draft.
//
// Once the backend answers 2xx it has done the work (and counted it against the learner's daily
// quota). A reply whose body is empty or is not the expected record is therefore the backend's
// fault, told as Backend with kUnusableReplyText, never as Network: the callers that park a
// request while the backend cannot be reached, and the queue worker that replays parked ones,
// then never ask it again for work it did. So is a body past the HTTP layer's size cap: the
// backend sent all of it, and every replay would download it again. A body cut off on the way
// is Network, as a lost connection is.

#include <string>
#include <string_view>

#include "cloud/api/client.hpp"
#include "error/app_error.hpp"

namespace tess::cloud::api {

inline constexpr std::string_view kUnusableReplyText =
    "The Tessarine server answered without a result Tessarine can use. Try again later.";

// The Backend error of a 2xx reply to `path` that is not the record; logged at WARN with the
// status and the reader's message (never the body).
AppError unusable_reply(std::string_view path, long status, std::string_view why);
// Whether `e` is that error.
bool is_unusable_reply(const AppError& e);

// POSTs `body` through the authenticated call and reads the reply as `Rep`.
template <class Rep>
Result<Rep> post_for_generated(const ApiClient& api, std::string_view path, std::string body) {
  auto reply = api.send_authenticated(net::Method::Post, path, std::move(body));
  if (!reply) return fail(std::move(reply.error()));
  if (!reply->success()) return fail(ApiClient::map_failure(*reply));
  if (reply->body_over_cap) return fail(unusable_reply(path, reply->status, reply->body_error.value_or("")));
  if (reply->body_error) return fail(AppError::network(*reply->body_error));
  auto decoded = json::read<Rep>(reply->body);
  if (!decoded) return fail(unusable_reply(path, reply->status, decoded.error().message));
  return std::move(*decoded);
}

}  // namespace tess::cloud::api
