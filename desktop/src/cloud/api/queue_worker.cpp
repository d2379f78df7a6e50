#include "cloud/api/queue_worker.hpp"

#include "cloud/api/endpoints.hpp"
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
    "UPDATE ai_request_queue SET status = 'completed', last_attempt_at = ?1, error = NULL WHERE request_id = ?2";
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

template <class Rep, class H, class... Extra>
Status send_and_handle(const ApiClient& client, std::string_view path, std::string body, const AiQueueRow& row,
                       const H& handler, const Extra&... extra) {
  auto reply = client.post_json_text<Rep>(path, std::move(body));
  if (!reply) return fail(reply.error());
  if (!handler) return {};
  return handler(row, extra..., *reply);
}

}  // namespace

Result<AiQueueRow> enqueue(const database::Database& db, std::string_view kind, std::string payload_json,
                           const config::Clock& clock) {
  AiQueueRow row;
  row.request_id = text::new_uuid_v4();
  row.kind = std::string(kind);
  row.payload_json = std::move(payload_json);
  row.status = "pending";
  row.created_at = clock.now_ms();
  auto inserted = db.execute(
      "INSERT INTO ai_request_queue (request_id, kind, payload_json, status, created_at) "
      "VALUES (?1, ?2, ?3, 'pending', ?4)",
      row.request_id, row.kind, row.payload_json, row.created_at);
  if (!inserted) return fail(inserted.error());
  return row;
}

void emit_queued(events::EventBus& bus, const std::string& request_id, const std::string& kind) {
  emit_quietly(bus, kQueued, AiQueueEvent{request_id, kind, std::nullopt});
}

QueueWorker::QueueWorker(database::Database db, ApiClient client, events::EventBus& bus, ReplyHandlers handlers,
                         const config::Clock& clock)
    : db_(std::move(db)), client_(std::move(client)), bus_(bus), handlers_(std::move(handlers)), clock_(clock) {}

Status QueueWorker::attempt(const AiQueueRow& row) {
  auto body = body_of(row);
  if (!body) return fail(body.error());
  if (row.kind == "grade") {
    return send_and_handle<GradingReport>(client_, paths::kGrade, std::move(*body), row, handlers_.grade);
  }
  if (row.kind == "flashcards") {
    return send_and_handle<FlashcardResponse>(client_, paths::kFlashcards, std::move(*body), row,
                                              handlers_.flashcards);
  }
  if (row.kind == "assessment") {
    return send_and_handle<GeneratedAssessment>(client_, paths::kAssessment, std::move(*body), row,
                                                handlers_.assessment);
  }
  if (row.kind == "note") {
    // Parked as {"note_id": ..., "request": <the enrichment request>}; the request goes out.
    auto parked = json::read<NoteQueuePayload>(*body);
    if (!parked) return fail(AppError::internal(parked.error().message));
    return send_and_handle<NoteDraft>(client_, paths::kNote, json::write(parked->request), row, handlers_.note,
                                      parked->note_id);
  }
  return invalid_input("unknown ai kind: " + row.kind);
}

Status QueueWorker::run_pass() {
  if (!client_.tokens()->has_session()) return {};
  auto rows = db_.query_all(kSelectPending, database::read_record<AiQueueRow>, kRowsPerPass, kMaxAttempts);
  if (!rows) return fail(rows.error());
  for (const auto& row : *rows) {
    if (row.retries >= kMaxAttempts) continue;
    auto outcome = attempt(row);
    const std::int64_t now = clock_.now_ms();
    if (outcome) {
      // A failed update is not fatal: the event still goes out and the pass goes on.
      (void)db_.execute(kMarkCompleted, now, row.request_id);
      emit_quietly(bus_, kCompleted, AiQueueEvent{row.request_id, row.kind, std::nullopt});
    } else {
      const std::string text = outcome.error().fmt();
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
