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
  if (auto marked = database::mark_account_unsettled(db); !marked) return fail(std::move(marked.error()));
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
  database::settle_account(db, status->email);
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
  (void)sync::run(db, api);
  // Changes the pass could not send stay on this device: the same account gets them back (and
  // pushes them) at its next sign-in; another account's sign-in goes through the user switch.
  auto unsent = sync::has_dirty_rows(db);
  if (auto refresh = api.tokens()->refresh_token(); refresh && *refresh) {
    (void)api.post_public<json::Json>(cloud::api::paths::kLogout, cloud::api::RefreshBody{**refresh});
  }
  if (auto cleared = api.tokens()->clear(); !cleared) return fail(std::move(cleared.error()));
  if (!unsent || *unsent) {
    telemetry::warn(kTarget, "kept local content on logout: changes not sent",
              {{"error", unsent ? json::Json(nullptr) : json::Json(unsent.error().debug())}});
  } else if (auto wiped = database::clear_user_content(db); !wiped) {
    telemetry::warn(kTarget, "failed to clear local content on logout", {{"error", wiped.error().debug()}});
  }
  events::emit_auth_changed(bus, false);
  return cloud::api::AuthStatus::signed_out();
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
