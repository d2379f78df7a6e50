#pragma once
// The backend's endpoints and the typed calls over them. Each call is the client's authenticated
// (or public) call with the endpoint's request and reply records; the reply handlers are the
// client's one reply mapping applied to each record.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/api/client.hpp"
#include "cloud/api/generated_reply.hpp"
#include "cloud/api/types.hpp"

namespace tess::cloud::api {

namespace paths {
inline constexpr std::string_view kRegister = "/v1/auth/register";
inline constexpr std::string_view kLogin = "/v1/auth/login";
inline constexpr std::string_view kRefresh = "/v1/auth/refresh";
inline constexpr std::string_view kLogout = "/v1/auth/logout";
inline constexpr std::string_view kForgotPassword = "/v1/auth/forgot-password";
inline constexpr std::string_view kMe = "/v1/me";
inline constexpr std::string_view kFeedback = "/v1/me/feedback";
inline constexpr std::string_view kMyData = "/v1/me/data";
inline constexpr std::string_view kFlashcards = "/v1/ai/flashcards";
inline constexpr std::string_view kAssessment = "/v1/ai/assessment";
inline constexpr std::string_view kGrade = "/v1/ai/grade";
inline constexpr std::string_view kDocument = "/v1/ai/document";
inline constexpr std::string_view kKwl = "/v1/ai/kwl";
inline constexpr std::string_view kNote = "/v1/ai/note";
inline constexpr std::string_view kReflection = "/v1/ai/reflection";
inline constexpr std::string_view kInsights = "/v1/ai/insights";
inline constexpr std::string_view kSyncPush = "/v1/sync/push";
}  // namespace paths

// ---- account and usage

// Login sends the e-mail as typed and the password; register adds the trimmed name when one was
// given and is not blank.
AuthBody login_body(const Credentials& creds);
AuthBody register_body(const Credentials& creds);

// "/v1/me/usage?days=N".
std::string usage_days_path(std::int64_t days);
// "/v1/me/usage?start=S&end=E"; both dates must be YYYY-MM-DD calendar dates (InvalidInput
// otherwise), so nothing but a date ever reaches the query string.
Result<std::string> usage_range_path(std::string_view start, std::string_view end);
bool is_calendar_date(std::string_view text);

// ---- sync

inline constexpr std::int64_t kPullPageSize = 200;
// "/v1/sync/pull/<table>?since=<cursor>&limit=200".
std::string sync_pull_path(std::string_view table, std::int64_t cursor);

struct SyncedTable {
  std::string_view name;
  std::vector<std::string_view> columns;  // the columns that travel, in order
};
// The learner's tables that sync pushes and pulls, with the columns that travel (never `dirty`).
const std::vector<SyncedTable>& synced_tables();
const SyncedTable* find_synced_table(std::string_view name);

// ---- typed calls (generated work reads its reply as generated_reply.hpp says)

inline Result<FlashcardResponse> generate_flashcards(const ApiClient& c, const FlashcardRequest& req) {
  return post_for_generated<FlashcardResponse>(c, paths::kFlashcards, json::write(req));
}
inline Result<GeneratedAssessment> generate_assessment(const ApiClient& c, const AssessmentRequest& req) {
  return post_for_generated<GeneratedAssessment>(c, paths::kAssessment, json::write(req));
}
inline Result<GradingReport> grade_assessment(const ApiClient& c, const GradeRequest& req) {
  return post_for_generated<GradingReport>(c, paths::kGrade, json::write(req));
}
inline Result<DocumentResponse> structure_document(const ApiClient& c, const DocumentRequest& req) {
  return c.post_json<DocumentResponse>(paths::kDocument, req);
}
inline Result<KwlResponse> generate_kwl(const ApiClient& c, const KwlRequest& req) {
  return c.post_json<KwlResponse>(paths::kKwl, req);
}
inline Result<NoteDraft> enrich_note(const ApiClient& c, const NoteAgentRequest& req) {
  return post_for_generated<NoteDraft>(c, paths::kNote, json::write(req));
}
inline Result<ReflectionResponse> generate_reflection(const ApiClient& c, const ReflectionRequest& req) {
  return c.post_json<ReflectionResponse>(paths::kReflection, req);
}
inline Result<PushResponse> sync_push(const ApiClient& c, const PushRequest& req) {
  return c.post_json<PushResponse>(paths::kSyncPush, req);
}
inline Result<PullResponse> sync_pull(const ApiClient& c, std::string_view table, std::int64_t cursor) {
  return c.get_json<PullResponse>(sync_pull_path(table, cursor));
}
inline Result<TokenPair> login(const ApiClient& c, const Credentials& creds) {
  return c.post_public<TokenPair>(paths::kLogin, login_body(creds));
}
inline Result<TokenPair> register_account(const ApiClient& c, const Credentials& creds) {
  return c.post_public<TokenPair>(paths::kRegister, register_body(creds));
}
inline Result<Detail> forgot_password(const ApiClient& c, std::string email) {
  return c.post_public<Detail>(paths::kForgotPassword, EmailBody{std::move(email)});
}
inline Result<MeResponse> get_me(const ApiClient& c) { return c.get_json<MeResponse>(paths::kMe); }

}  // namespace tess::cloud::api
