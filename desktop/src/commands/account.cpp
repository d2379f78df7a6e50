#include "commands/account.hpp"

#include "cloud/api/endpoints.hpp"
#include "database/user_switch.hpp"
#include "database/wipe.hpp"
#include "sync/sync.hpp"
#include "telemetry/log.hpp"
#include "text/unicode.hpp"

namespace tess::commands {

Result<cloud::api::AuthStatus> fetch_auth_status(const cloud::api::ApiClient& api) {
  auto me = cloud::api::get_me(api);
  if (!me) return fail(std::move(me.error()));
  auto status = cloud::api::AuthStatus::from_me(*me);
  api.tokens()->remember_account({status.email, status.name});
  return status;
}

}  // namespace tess::commands

namespace tess::commands {

namespace {

constexpr std::string_view kTarget = "tessarine_lib::account";

Status check_credentials(const cloud::api::Credentials& creds) {
  if (text::is_blank(creds.email) || creds.password.empty()) return invalid_input(std::string(kCredentialsRequired));
  return {};
}

// The steps shared by sign-in and sign-up once the backend answered with tokens.
Result<cloud::api::AuthStatus> start_session(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus,
                                      runtime::TaskSpawner& tasks, const cloud::api::TokenPair& pair) {
  // Until the account is read and the user switch applied, sync must not run: the local rows may
  // still be another account's.
  auto mark = database::mark_account_unsettled(db);
  if (!mark) return fail(std::move(mark.error()));
  if (auto stored = api.tokens()->set(pair.access, pair.refresh); !stored) {
    // Memory must not claim a session the credential store does not hold: the learner would
    // look signed in now and be signed out at the next start.
    if (auto cleared = api.tokens()->clear(); !cleared) {
      telemetry::warn(kTarget, "failed to drop unsaved session", {{"error", cleared.error().debug()}});
    }
    return fail(std::move(stored.error()));
  }
  auto status = commands::fetch_auth_status(api);
  if (!status) return status;
  // A switch that cannot be made (the previous account's content cannot be wiped) leaves the
  // account unsettled: the learner is signed in, and every sync pass tries the switch again
  // before it sends anything.
  if (auto settled = database::settle_account(db, status->email.value_or(std::string()), *mark); !settled) {
    telemetry::warn(kTarget, "failed to clear local content on user switch", {{"error", settled.error().debug()}});
  }
  sync::spawn_background_sync(tasks, bus, db, api);
  events::emit_auth_changed(bus, status->signed_in);
  return status;
}

}  // namespace

Result<cloud::api::AuthStatus> auth_login(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus,
                                   runtime::TaskSpawner& tasks, cloud::api::Credentials creds) {
  if (auto ok = check_credentials(creds); !ok) return fail(std::move(ok.error()));
  auto pair = cloud::api::login(api, creds);
  if (!pair) return fail(std::move(pair.error()));
  return start_session(db, api, bus, tasks, *pair);
}

Result<cloud::api::AuthStatus> auth_register(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus,
                                      runtime::TaskSpawner& tasks, cloud::api::Credentials creds) {
  if (auto ok = check_credentials(creds); !ok) return fail(std::move(ok.error()));
  auto pair = cloud::api::register_account(api, creds);
  if (!pair) return fail(std::move(pair.error()));
  return start_session(db, api, bus, tasks, *pair);
}

Result<cloud::api::AuthStatus> auth_logout(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus) {
  // Everything not yet sent goes out first: passes run while rows wait (one pass sends at most
  // 500 rows of a table) and each pass sends some of them. A pass that fails, or that can send
  // nothing more, means the rest cannot reach the backend now; then the local content is kept,
  // for this account to send at its next sign-in (another account's sign-in wipes it).
  std::optional<AppError> unsent;
  for (int pass = 0;; ++pass) {
    auto dirty = sync::has_dirty_rows(db);
    if (!dirty) {
      unsent = std::move(dirty.error());
      break;
    }
    if (!*dirty) break;
    if (pass == kSignOutPasses) {
      unsent = AppError::internal("changes are still being made");
      break;
    }
    auto summary = sync::run(db, api);
    if (!summary) {
      unsent = std::move(summary.error());
      break;
    }
    if (summary->pushed == 0) {
      unsent = AppError::internal("a sync pass sent none of the changes left");
      break;
    }
  }
  if (auto refresh = api.tokens()->refresh_token(); refresh && *refresh) {
    (void)api.post_public<cloud::api::OptionalJson>(cloud::api::paths::kLogout, cloud::api::RefreshBody{**refresh});
  }
  if (auto cleared = api.tokens()->clear(); !cleared) return fail(std::move(cleared.error()));
  auto status = cloud::api::AuthStatus::signed_out();
  if (unsent) {
    telemetry::warn(kTarget, "kept local content on logout: changes not sent", {{"error", unsent->debug()}});
    status.notice = std::string(kKeptUnsentNotice);
  } else if (auto wiped = database::clear_user_content(db); !wiped) {
    telemetry::warn(kTarget, "failed to clear local content on logout", {{"error", wiped.error().debug()}});
  }
  events::emit_auth_changed(bus, false);
  return status;
}

Result<cloud::api::AuthStatus> auth_status(cloud::api::ApiClient& api) {
  if (!api.tokens()->has_session()) return cloud::api::AuthStatus::signed_out();
  if (auto known = api.tokens()->account()) return cloud::api::AuthStatus{true, known->email, known->name};
  return commands::fetch_auth_status(api);
}

Result<cloud::api::AuthStatus> auth_update_profile(cloud::api::ApiClient& api, events::EventBus& bus, ProfileUpdate update) {
  if (!api.tokens()->has_session()) return fail(AppError::unauthorized());
  json::Json body = json::Json::object();
  if (update.name) {
    body["name"] = std::string(text::trim(*update.name));
  } else {
    body["name"] = nullptr;
  }
  auto me = api.patch_json<cloud::api::MeResponse>(cloud::api::paths::kMe, body);
  if (!me) return fail(std::move(me.error()));
  auto status = cloud::api::AuthStatus::from_me(*me);
  api.tokens()->remember_account({status.email, status.name});
  events::emit_auth_changed(bus, status.signed_in);
  return status;
}

Result<std::string> auth_request_password_reset(cloud::api::ApiClient& api, std::string email) {
  const auto trimmed = text::trim(email);
  if (trimmed.empty()) return invalid_input(std::string(kEmailRequired));
  auto detail = cloud::api::forgot_password(api, std::string(trimmed));
  if (!detail) return fail(std::move(detail.error()));
  return std::move(detail->detail);
}

}  // namespace tess::commands
