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
inline constexpr std::string_view kKeptUnsentNotice =
    "You are signed out, but some changes could not be sent to your account just now. They stay on this "
    "device and are sent the next time you sign in to this account.";
// Sign-out gives up sending after this many passes (500 rows of each table a pass).
inline constexpr int kSignOutPasses = 100;

// Sign-in and sign-up: the tokens are stored, the account is read, the local content is made
// to belong to it, a background sync starts and "auth:changed" goes out. A session whose
// refresh token cannot be persisted is not kept: the sign-in fails with the store's error and
// the learner stays signed out.
Result<cloud::api::AuthStatus> auth_register(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus,
                                      runtime::TaskSpawner& tasks, cloud::api::Credentials creds);
Result<cloud::api::AuthStatus> auth_login(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus,
                                   runtime::TaskSpawner& tasks, cloud::api::Credentials creds);
// Sync passes until every change is sent, the backend's sign-out (its outcome dropped), then the
// tokens are forgotten and the local content wiped. When changes could not be sent (the backend
// unreachable or failing), the content stays on this device and the signed-out status carries
// kKeptUnsentNotice. Fails only when the credential store cannot forget.
Result<cloud::api::AuthStatus> auth_logout(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus);
// Signed out without asking the backend when no session is held; the session's account as
// remembered, asking the backend only while it is not known yet (the first read after start).
Result<cloud::api::AuthStatus> auth_status(cloud::api::ApiClient& api);
Result<cloud::api::AuthStatus> auth_update_profile(cloud::api::ApiClient& api, events::EventBus& bus, ProfileUpdate update);
// The backend's neutral confirmation text.
Result<std::string> auth_request_password_reset(cloud::api::ApiClient& api, std::string email);

}  // namespace tess::commands
