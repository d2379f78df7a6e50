#pragma once
// The settling of a signed-in session's account: the account read from the backend ("GET
// /v1/me") and the user switch applied (database/user_switch.hpp), so that no row of a previous
// account is ever shown in or pushed into this one. The sign-in, the account upkeep and every
// sync pass ask for it; one settling of a sign-in runs at a time, whichever of them asks first,
// and the others that ask meanwhile wait for it and take its outcome: the change of account
// (and its wipe) is made once, and each caller reports what truly happened.

#include <cstddef>
#include <optional>

#include "cloud/api/session_scope.hpp"
#include "cloud/api/types.hpp"
#include "error/app_error.hpp"

namespace tess::sync {

struct AccountSettling {
  // The account as this settling read it; none when nothing was left to settle, or when the
  // read failed (then `outcome` holds its error).
  std::optional<cloud::api::AuthStatus> account;
  // Settled, or nothing to settle; else the error of the read or of the switch.
  Status outcome;

  bool account_unread() const { return !account && !outcome; }
};

// Settles the account of the session `scope` belongs to, when the local content is not yet known
// to be its own. The account read is remembered as the session's (TokenStore::remember_account).
AccountSettling settle_session_account(const cloud::api::SessionScope& scope);

// How many callers wait now for a settling under way: a test that holds one up sees the others
// join it.
std::size_t settlings_waiting();

}  // namespace tess::sync
