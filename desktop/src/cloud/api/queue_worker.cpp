#include "cloud/api/queue_worker.hpp"

#include "cloud/api/endpoints.hpp"
#include "cloud/api/generated_reply.hpp"
#include "cloud/api/session_scope.hpp"
#include "database/user_switch.hpp"
#include "telemetry/log.hpp"
#include "text/uuid.hpp"

namespace tess::cloud::api {

namespace {

constexpr std::string_view kTarget = "tessarine_lib::api::queue_worker";

// The oldest pending rows that still have attempts left: rows at the ceiling stay in the table
// but never hold newer requests back.
constexpr std::string_view kSelectPending =
    "SELECT request_id, kind, payload_json, status, retries, created_at, last_attempt_at, error "
    "FROM ai_request_queue WHERE status = 'pending' AND retries < ?2 "
    "ORDER BY created_at ASC, rowid ASC LIMIT ?1";
constexpr std::string_view kMarkCompleted =
    "UPDATE ai_request_queue SET status = 'completed', last_attempt_at = ?1, error = ?2 "
    "WHERE request_id = ?3 AND status = 'pending'";
constexpr std::string_view kMarkFailed =
    "UPDATE ai_request_queue SET status = 'pending', retries = retries + 1, last_attempt_at = ?1, error = ?2 "
    "WHERE request_id = ?3";

// Queue events never fail their caller and are not worth a warning each.
void emit_quietly(events::EventBus& bus, std::string_view name, const AiQueueEvent& payload) {
  (void)bus.deliver(name, json::write(payload));
}

// The body to send: an envelope's body (its kind must be the row's), else the stored text.
Result<std::string> body_of(const AiQueueRow& row) {
  if (auto env = json::read<Envelope>(row.payload_json)) {
    if (env->kind != row.kind) {
      return invalid_input("queued envelope of kind " + env->kind + " in a row of kind " + row.kind);
    }
    return json::dump(env->body);
  }
  auto doc = json::parse(row.payload_json);
  if (!doc) return fail(AppError::internal(doc.error().message));
  return row.payload_json;
}

}  // namespace

Result<AiQueueRow> enqueue(const database::Database& db, std::string_view kind, std::string payload_json,
                           const config::Clock& clock) {
  return enqueue(db, kind, std::move(payload_json), std::nullopt, clock);
}

Result<AiQueueRow> enqueue(const database::Database& db, std::string_view kind, std::string payload_json,
                           std::optional<std::string> context, const config::Clock& clock) {
  AiQueueRow row;
  row.request_id = text::new_uuid_v4();
  row.kind = std::string(kind);
  row.payload_json = std::move(payload_json);
  row.status = "pending";
  row.created_at = clock.now_ms();
  auto inserted = db.execute(
      "INSERT INTO ai_request_queue (request_id, kind, payload_json, status, created_at, context_json) "
      "VALUES (?1, ?2, ?3, 'pending', ?4, ?5)",
      row.request_id, row.kind, row.payload_json, row.created_at, context);
  if (!inserted) return fail(inserted.error());
  return row;
}

Result<std::optional<std::string>> context_of(const database::Database& db, std::string_view request_id) {
  auto found = db.query_optional("SELECT context_json FROM ai_request_queue WHERE request_id = ?1",
                                 database::column<std::optional<std::string>>, request_id);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return std::optional<std::string>{};
  return std::move(**found);
}

void emit_queued(events::EventBus& bus, const std::string& request_id, const std::string& kind) {
  emit_quietly(bus, kQueued, AiQueueEvent{request_id, kind, std::nullopt});
}

QueueWorker::QueueWorker(database::Database db, ApiClient client, events::EventBus& bus, ReplyHandlers handlers,
                         const config::Clock& clock)
    : db_(std::move(db)), client_(std::move(client)), bus_(bus), handlers_(std::move(handlers)), clock_(clock) {}

namespace {

// Completes a request, with `why` as its error when it ended without a result. A row that is gone
// (the local content was wiped meanwhile) or completed already keeps nothing.
Result<Settled> complete(const database::Database& store, std::int64_t now, const AiQueueRow& row,
                         std::optional<std::string> why) {
  auto conn = store.conn();
  if (!conn) return fail(std::move(conn.error()));
  auto changed = (*conn)->execute(kMarkCompleted, now, why, row.request_id);
  if (!changed) return fail(std::move(changed.error()));
  if (*changed == 0) return fail(AppError::internal("the queued request is no longer pending"));
  return Settled{std::move(why)};
}

// Sends one parked request unless its subject is gone; then, in one transaction and only while
// the session that sent it is still the current one, the kind's handler stores the reply (nothing
// is kept when there is none) and the row is completed. `extra` goes to the handler between the
// row and the reply.
template <class Rep, class H, class... Extra>
Result<Settled> replay(const SessionScope& scope, const config::Clock& clock, const ReplyHandlers& handlers,
                       const AiQueueRow& row, std::string_view path, std::string body, const H& handler,
                       const Extra&... extra) {
  const auto gone = [&](const database::Database& store) -> Result<std::optional<std::string>> {
    if (!handlers.subject_gone) return std::optional<std::string>{};
    return handlers.subject_gone(store, row);
  };
  if (auto why = gone(scope.db()); !why) {
    return fail(std::move(why.error()));
  } else if (*why) {
    return scope.store([&](const database::Database& store) -> Result<Settled> {
      return complete(store, clock.now_ms(), row, std::move(**why));
    });
  }

  auto reply = post_for_generated<Rep>(scope.client(), path, std::move(body));
  if (!reply && is_unusable_reply(reply.error())) {
    return scope.store([&](const database::Database& store) -> Result<Settled> {
      return complete(store, clock.now_ms(), row, reply.error().fmt());
    });
  }
  if (!reply) return fail(reply.error());
  const std::int64_t now = clock.now_ms();
  return scope.store([&](const database::Database& store) -> Result<Settled> {
    // The subject may have gone while the request was out: the reply is then not kept.
    auto why = gone(store);
    if (!why) return fail(std::move(why.error()));
    if (*why) return complete(store, now, row, std::move(**why));
    if (handler) {
      if (auto stored = handler(store, row, extra..., *reply); !stored) return fail(std::move(stored.error()));
    }
    return complete(store, now, row, std::nullopt);
  });
}

}  // namespace

Result<Settled> QueueWorker::attempt(const AiQueueRow& row, const SessionScope& scope) {
  auto body = body_of(row);
  if (!body) return fail(body.error());
  if (row.kind == "grade") {
    return replay<GradingReport>(scope, clock_, handlers_, row, paths::kGrade, std::move(*body), handlers_.grade);
  }
  if (row.kind == "flashcards") {
    return replay<FlashcardResponse>(scope, clock_, handlers_, row, paths::kFlashcards, std::move(*body),
                                     handlers_.flashcards);
  }
  if (row.kind == "assessment") {
    return replay<GeneratedAssessment>(scope, clock_, handlers_, row, paths::kAssessment, std::move(*body),
                                       handlers_.assessment);
  }
  if (row.kind == "note") {
    // Parked as {"note_id": ..., "request": <the enrichment request>}; the request goes out.
    auto parked = json::read<NoteQueuePayload>(*body);
    if (!parked) return fail(AppError::internal(parked.error().message));
    return replay<NoteDraft>(scope, clock_, handlers_, row, paths::kNote, json::write(parked->request),
                             handlers_.note, parked->note_id);
  }
  return invalid_input("unknown ai kind: " + row.kind);
}

Status QueueWorker::run_pass() {
  const auto& tokens = client_.tokens();
  if (!tokens->has_session()) return {};
  // The session first, then the account: a sign-in that comes after this read moves the session,
  // and one that came before it has marked the account unsettled until its switch is made.
  const SessionScope scope(client_, db_);
  auto unsettled = database::account_unsettled(db_);
  if (!unsettled) return fail(unsettled.error());
  if (*unsettled) return {};

  auto rows = db_.query_all(kSelectPending, database::read_record<AiQueueRow>, kRowsPerPass, kMaxAttempts);
  if (!rows) return fail(rows.error());
  for (const auto& row : *rows) {
    if (row.retries >= kMaxAttempts) continue;
    if (!scope.current()) break;  // the rest waits for its own account
    auto outcome = attempt(row, scope);
    if (!outcome && !scope.current()) break;  // ended under the attempt: not counted
    const std::int64_t now = clock_.now_ms();
    if (outcome && !outcome->without_result) {
      emit_quietly(bus_, kCompleted, AiQueueEvent{row.request_id, row.kind, std::nullopt});
    } else if (outcome) {
      telemetry::info(kTarget, "queued request ended without a result",
                      {{"request_id", row.request_id}, {"kind", row.kind}, {"reason", *outcome->without_result}});
      emit_quietly(bus_, kFailed, AiQueueEvent{row.request_id, row.kind, *outcome->without_result});
    } else {
      const std::string text = outcome.error().fmt();
      // A failed update is not fatal: the event still goes out and the pass goes on.
      (void)db_.execute(kMarkFailed, now, text, row.request_id);
      emit_quietly(bus_, kFailed, AiQueueEvent{row.request_id, row.kind, text});
    }
  }
  return {};
}

std::shared_ptr<runtime::PeriodicLoop> drain_ai_queue(runtime::Timer& timer, runtime::Executor run_on,
                                                      std::shared_ptr<QueueWorker> worker) {
  return runtime::PeriodicLoop::start(
      timer, kFirstPass, kPassPeriod,
      [worker] {
        if (auto st = worker->run_pass(); !st) {
          telemetry::debug(kTarget, "ai queue drain tick error", {{"error", st.error().fmt()}});
        }
      },
      std::move(run_on), "ai queue worker");
}

}  // namespace tess::cloud::api
