#pragma once
// The account commands: sign-up, sign-in, sign-out, the sign-in state, the display name and the
// password-reset mail. Signed in means a refresh token is held.

#include <string>

#include "cloud/api/client.hpp"
#include "cloud/api/types.hpp"
#include "commands/cloud.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "runtime/runtime.hpp"

namespace tess::commands {

// GET "/v1/me" with the bearer token (one refresh and resend after a 401): the signed-in state,
// remembered as the session's account.
Result<cloud::api::AuthStatus> fetch_auth_status(const cloud::api::ApiClient& api);

}  // namespace tess::commands

namespace tess::commands {

inline constexpr std::string_view kCredentialsRequired = "email and password required";
inline constexpr std::string_view kEmailRequired = "email required";
// What the learner is told beside the account state when a change of it did not go as asked.
inline constexpr std::string_view kKeptUnsentNotice =
    "You are signed out, but some changes could not be sent to your account just now. They stay on this "
    "device and are sent the next time you sign in to this account; if another account signs in on this "
    "device first, they are removed.";
inline constexpr std::string_view kSignInNotRecorded =
    "Signing in could not be finished: the data on this device cannot be changed just now (another program may "
    "be using it, or the disk may be full). Try again in a moment.";
inline constexpr std::string_view kSwitchPendingNotice =
    "You are signed in, but the content of the account signed in before you could not be removed from this "
    "device yet. Until it is, your content is not shown and nothing is synced; Tessarine keeps trying.";
inline constexpr std::string_view kSignOutWipePendingNotice =
    "You are signed out, but your content could not be removed from this device just now. It is not shown, "
    "and Tessarine keeps trying to remove it, also after a restart.";
inline constexpr std::string_view kSignOutWipeUnrecordedNotice =
    "You are signed out, but your content could not be removed from this device just now (the disk may be "
    "full). It is not shown while Tessarine runs, and Tessarine keeps trying to remove it.";
// Sign-out gives up sending after this many passes (500 rows of each table a pass).
inline constexpr int kSignOutPasses = 100;

// Sign-in and sign-up: the tokens are stored, the account is read, the local content is made
// to belong to it, a background sync starts and "auth:changed" goes out. All or nothing: either
// the learner is signed in (the answer is the status), or the session is not kept and the
// learner stays signed out (the answer is the error). A session whose refresh token cannot be
// persisted fails with the store's error; one whose account cannot be read fails with the
// read's error, its tokens dropped from memory and from the credential store. When the previous
// account's content cannot be wiped, the learner is signed in with kSwitchPendingNotice: the
// content stays held back (user_switch.hpp) and the wipe is tried again (sync::account_upkeep)
// until it is made. The settling runs once however many ask for it (sync/account_settling.hpp).
Result<cloud::api::AuthStatus> auth_register(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus,
                                      runtime::TaskSpawner& tasks, cloud::api::Credentials creds);
Result<cloud::api::AuthStatus> auth_login(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus,
                                   runtime::TaskSpawner& tasks, cloud::api::Credentials creds);
// Sync passes until every change is sent, the backend's sign-out (its outcome dropped), then the
// tokens are forgotten and the local content wiped. When changes truly remain unsent (the
// backend unreachable or failing), the content stays on this device and the signed-out status
// carries kKeptUnsentNotice. A wipe that fails holds the content back and is made later (at the
// latest from the next start on), with kSignOutWipePendingNotice. A session whose account was
// never settled leaves the content as it was before its sign-in: it is not that session's.
// Fails only when the credential store cannot forget.
Result<cloud::api::AuthStatus> auth_logout(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus);
// Signed out without asking the backend when no session is held; the session's account as
// remembered, asking the backend only while it is not known yet (the first read after start).
// While the local content is held back, the status carries the notice that says why.
Result<cloud::api::AuthStatus> auth_status(cloud::api::ApiClient& api, database::Database& db);
Result<cloud::api::AuthStatus> auth_update_profile(cloud::api::ApiClient& api, events::EventBus& bus, ProfileUpdate update);
// The backend's neutral confirmation text.
Result<std::string> auth_request_password_reset(cloud::api::ApiClient& api, std::string email);

}  // namespace tess::commands
