#pragma once
// The AI request queue: requests that could not reach the backend are parked in the local table
// `ai_request_queue` and sent later by a background worker while the learner is signed in.
//
// Each pass reads the oldest pending rows that still have attempts left, sends each to its kind's
// endpoint, and hands a decoded reply to the kind's handler (which stores the generated cards,
// assessment, grade or note). The handler's writes and the row's completion are one transaction,
// so a reply is stored once or not at all; "ai:completed" goes out only after it committed. Any
// failure, the handler's included, counts as one attempt and is announced with "ai:failed".
//
// Two endings are final without a result, and announced with "ai:failed" and their reason (kept
// as the completed row's error): the request's subject is gone (the note it would fill was
// deleted, say; then nothing is sent), and the backend answered without a result it could use
// (it did the work; it is not asked again).
//
// Requests belong to the account that parked them. A pass sends nothing while the account is
// unsettled (a sign-in whose account read failed, or whose switch could not wipe the previous
// account's content), and stops as soon as the session it began in ends: a sign-out or another
// sign-in never sees the rest of the pass sent under its tokens. Such a stop counts no attempt,
// and a reply that arrives after it (or after a wipe) is not stored: the row stays as it was.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/api/client.hpp"
#include "cloud/api/session_scope.hpp"
#include "cloud/api/types.hpp"
#include "config/clock.hpp"
#include "database/database.hpp"
#include "database/records.hpp"
#include "events/event_bus.hpp"
#include "runtime/runtime.hpp"

namespace tess::cloud::api {

using database::AiQueueRow;

inline constexpr std::int64_t kRowsPerPass = 8;
inline constexpr std::int64_t kMaxAttempts = 8;
inline constexpr runtime::Duration kFirstPass = std::chrono::seconds(5);
inline constexpr runtime::Duration kPassPeriod = std::chrono::seconds(30);

inline constexpr std::string_view kQueued = "ai:queued";
inline constexpr std::string_view kCompleted = "ai:completed";
inline constexpr std::string_view kFailed = "ai:failed";

// Parks a request body (JSON text) under its kind; the new row, or the store's error. `context`
// is what the replay needs beyond the body (JSON text, kept beside it: a note's state when it was
// parked); context_of reads it back.
Result<AiQueueRow> enqueue(const database::Database& db, std::string_view kind, std::string payload_json,
                           const config::Clock& clock = config::system_clock());
Result<AiQueueRow> enqueue(const database::Database& db, std::string_view kind, std::string payload_json,
                           std::optional<std::string> context, const config::Clock& clock = config::system_clock());
Result<std::optional<std::string>> context_of(const database::Database& db, std::string_view request_id);
// "ai:queued" with the request id and kind; a failed emission is dropped.
void emit_queued(events::EventBus& bus, const std::string& request_id, const std::string& kind);

// What becomes of a successful reply, per kind, stored through `store`: a handle on the one
// transaction that also completes the row (see Database::within), so the handler's writes commit
// with the completion or not at all. An empty handler keeps nothing; a handler's error fails the
// attempt and takes its writes back.
struct ReplyHandlers {
  std::function<Status(const database::Database& store, const AiQueueRow&, const FlashcardResponse&)> flashcards;
  std::function<Status(const database::Database& store, const AiQueueRow&, const GeneratedAssessment&)> assessment;
  std::function<Status(const database::Database& store, const AiQueueRow&, const GradingReport&)> grade;
  // The note id the request was parked for, and the agent's draft.
  std::function<Status(const database::Database& store, const AiQueueRow&, const std::string& note_id,
                       const NoteDraft&)>
      note;
  // Why a parked request is no longer wanted, read through `store`: its subject is gone. A
  // sentence for the learner; nothing while it is still wanted. Asked before the request is sent,
  // and again in the reply's transaction, before the handler stores anything. Empty: always wanted.
  std::function<Result<std::optional<std::string>>(const database::Database& store, const AiQueueRow&)> subject_gone;
};

// How an attempt ended that counts no failed attempt.
struct Settled {
  // Set when the request ended without a result (its subject is gone, or the backend's reply held
  // none it could use): why, as the row's error and "ai:failed" carry it.
  std::optional<std::string> without_result;
};

class QueueWorker {
 public:
  QueueWorker(database::Database db, ApiClient client, events::EventBus& bus, ReplyHandlers handlers = {},
              const config::Clock& clock = config::system_clock());

  // One pass. Fails only when the rows cannot be read (no connection, a failed selection).
  Status run_pass();
  // One attempt of one row in the session of `scope`: the row completed (its reply handled, or
  // ended without a result), or the error that fails the attempt.
  Result<Settled> attempt(const AiQueueRow& row, const SessionScope& scope);

 private:
  database::Database db_;
  ApiClient client_;
  events::EventBus& bus_;
  ReplyHandlers handlers_;
  const config::Clock& clock_;
};

// The worker task: the first pass 5 s after the start, then one 30 s after each pass ends; a
// failed pass is logged at DEBUG as "ai queue drain tick error". Passes run on `run_on` (the
// runtime's blocking pool in the application). Runs until the loop is stopped.
std::shared_ptr<runtime::PeriodicLoop> drain_ai_queue(runtime::Timer& timer, runtime::Executor run_on,
                                                      std::shared_ptr<QueueWorker> worker);

}  // namespace tess::cloud::api
