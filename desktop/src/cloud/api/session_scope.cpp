/*
 * Takes the session number and the wipe count at construction and later compares them with the
 * live values, which is how work begun earlier learns that its session or the local content has
 * moved on.
 */
#include "cloud/api/session_scope.hpp"

namespace tess::cloud::api {

SessionScope::SessionScope(const ApiClient& api, const database::Database& db)
    : session_(api.tokens()->session()),
      wipes_(db.content_state().wipes.load()),
      client_(api.pinned_to(session_)),
      db_(db) {}

bool SessionScope::current() const { return same_session() && db_.content_state().wipes.load() == wipes_; }

bool SessionScope::same_session() const { return client_.tokens()->session() == session_; }

SessionScope SessionScope::since_now() const {
  SessionScope next = *this;
  // Only the wipe count is renewed: a copy made after the session ended keeps the old number and
  // still fails check().
  next.wipes_ = db_.content_state().wipes.load();
  return next;
}

Status SessionScope::check() const {
  if (!same_session()) return fail(AppError::unauthorized());
  if (db_.content_state().wipes.load() != wipes_) {
    return fail(AppError::internal("the local content was removed while the backend was answering"));
  }
  return {};
}

}  // namespace tess::cloud::api
