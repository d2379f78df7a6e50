#include "commands/account.hpp"

#include "cloud/api/endpoints.hpp"
#include "cloud/api/session_scope.hpp"
#include "database/user_switch.hpp"
#include "database/wipe.hpp"
#include "sync/account_settling.hpp"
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

void drop_mark(const database::Database& db) {
  if (auto dropped = database::drop_unsettled_mark(db); !dropped) {
    telemetry::warn(kTarget, "failed to drop the mark of an unsettled sign-in", {{"error", dropped.error().debug()}});
  }
}

// A session whose account could not be read is not kept: the tokens go from memory and from the
// credential store, and with them the mark of the sign-in, so the content stays as it was before
// it. When the credential store cannot forget the session, the mark stays: the next start finds
// that session with its account unsettled, and settles it before anything is synced.
void drop_unread_session(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus, bool had_session) {
  if (auto cleared = api.tokens()->clear(); !cleared) {
    telemetry::warn(kTarget, "failed to drop a session whose account could not be read",
                    {{"error", cleared.error().debug()}});
  } else {
    drop_mark(db);
  }
  if (had_session) events::emit_auth_changed(bus, false);
}

// The steps shared by sign-in and sign-up once the backend answered with tokens. The learner is
// signed in when this answers a status, and signed out when it answers an error.
Result<cloud::api::AuthStatus> start_session(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus,
                                      runtime::TaskSpawner& tasks, const cloud::api::TokenPair& pair) {
  const bool had_session = api.tokens()->has_session();
  // Until the account is read and the user switch applied, the local rows may still be another
  // account's: they are held back, and sync waits.
  auto mark = database::mark_account_unsettled(db);
  if (!mark) {
    telemetry::warn(kTarget, "failed to mark the sign-in unsettled", {{"error", mark.error().debug()}});
    return fail(AppError::database(std::string(kSignInNotRecorded)));
  }
  if (auto stored = api.tokens()->set(pair.access, pair.refresh); !stored) {
    // Memory must not claim a session the credential store does not hold: the learner would
    // look signed in now and be signed out at the next start.
    if (auto cleared = api.tokens()->clear(); !cleared) {
      telemetry::warn(kTarget, "failed to drop unsaved session", {{"error", cleared.error().debug()}});
    }
    drop_mark(db);
    return fail(std::move(stored.error()));
  }
  const cloud::api::SessionScope scope(api, db);
  // The settling of this sign-in, or the one the account upkeep or a sync pass began for it.
  auto settling = sync::settle_session_account(scope);
  std::optional<cloud::api::AuthStatus> status = settling.account;
  if (!status && settling.outcome) {
    // Settled before this sign-in asked: the account as that settling read it.
    if (auto known = api.tokens()->account()) {
      status = cloud::api::AuthStatus{true, known->email, known->name, std::nullopt};
    } else if (auto read = commands::fetch_auth_status(scope.client())) {
      status = std::move(*read);
    } else {
      settling.outcome = fail(std::move(read.error()));
    }
  }
  if (!status) {
    drop_unread_session(db, api, bus, had_session);
    return fail(std::move(settling.outcome.error()));
  }
  if (!scope.same_session()) return fail(AppError::unauthorized());  // signed out meanwhile
  // A switch that cannot be made (the previous account's content cannot be wiped) leaves the
  // account unsettled: the learner is signed in and told so, the content stays held back, and
  // the switch is tried again until it is made.
  if (!settling.outcome) {
    telemetry::warn(kTarget, "failed to clear local content on user switch",
                    {{"error", settling.outcome.error().debug()}});
    status->notice = std::string(kSwitchPendingNotice);
  }
  sync::spawn_background_sync(tasks, bus, db, api);
  events::emit_auth_changed(bus, status->signed_in);
  return std::move(*status);
}

// Sync passes while changes wait: one pass sends at most 500 rows of each table. They stop at a
// pass that fails, or that can send nothing more: what is left cannot reach the backend now.
void send_everything(database::Database& db, cloud::api::ApiClient& api) {
  for (int pass = 0; pass < kSignOutPasses; ++pass) {
    auto dirty = sync::has_dirty_rows(db);
    if (!dirty || !*dirty) return;
    auto summary = sync::run(db, api);
    if (!summary) {
      telemetry::debug(kTarget, "sign-out sync failed", {{"error", summary.error().debug()}});
      return;
    }
    if (summary->pushed == 0) return;
  }
}

// The wipe of a sign-out; when it fails, the content is held back and the wipe made later. The
// notice to give, if any.
std::optional<std::string> wipe_at_sign_out(const database::Database& db) {
  const bool recorded = database::hold_for_sign_out_wipe(db);
  auto wiped = database::clear_user_content(db);
  if (wiped) return std::nullopt;
  telemetry::warn(kTarget, "failed to clear local content on logout",
                  {{"error", wiped.error().debug()}, {"retried_at_next_start", recorded}});
  return std::string(recorded ? kSignOutWipePendingNotice : kSignOutWipeUnrecordedNotice);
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
  // A session whose account was never settled does not own the local content (it may be the
  // previous account's, kept for it): nothing of it is sent or wiped, and it stays as it was
  // before this sign-in.
  auto unsettled = database::account_unsettled(db);
  const bool settled = unsettled && !*unsettled;
  // Everything not yet sent goes out first. Only changes that truly remain unsent keep the
  // content on this device, for this account to send at its next sign-in; a pass that failed
  // after everything was sent (a pull refused) does not.
  bool unsent = false;
  if (settled) {
    send_everything(db, api);
    auto dirty = sync::has_dirty_rows(db);
    unsent = !dirty || *dirty;  // unreadable: kept, so nothing is lost
  }
  if (auto refresh = api.tokens()->refresh_token(); refresh && *refresh) {
    (void)api.post_public<cloud::api::OptionalJson>(cloud::api::paths::kLogout, cloud::api::RefreshBody{**refresh});
  }
  if (auto cleared = api.tokens()->clear(); !cleared) return fail(std::move(cleared.error()));
  auto status = cloud::api::AuthStatus::signed_out();
  if (!settled) {
    drop_mark(db);
  } else if (unsent) {
    telemetry::warn(kTarget, "kept local content on logout: changes not sent");
    status.notice = std::string(kKeptUnsentNotice);
  } else {
    status.notice = wipe_at_sign_out(db);
  }
  events::emit_auth_changed(bus, false);
  return status;
}

Result<cloud::api::AuthStatus> auth_status(cloud::api::ApiClient& api, database::Database& db) {
  cloud::api::AuthStatus status;
  if (!api.tokens()->has_session()) {
    status = cloud::api::AuthStatus::signed_out();
  } else if (auto known = api.tokens()->account()) {
    status = cloud::api::AuthStatus{true, known->email, known->name, std::nullopt};
  } else {
    auto read = commands::fetch_auth_status(api);
    if (!read) return read;
    status = std::move(*read);
  }
  switch (database::content_hold(db)) {
    case database::ContentHold::AccountChange:
      if (status.signed_in) status.notice = std::string(kSwitchPendingNotice);
      break;
    case database::ContentHold::SignOut:
      if (!status.signed_in) status.notice = std::string(kSignOutWipePendingNotice);
      break;
    case database::ContentHold::None:
      break;
  }
  return status;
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
