#pragma once
// Which account the local content belongs to: the app metadata entry "last_user", the e-mail
// address of the account that last signed in on this device. It survives sign-out and the wipe.

#include <optional>
#include <string>
#include <string_view>

#include "database/database.hpp"

namespace tess::database {

inline constexpr std::string_view kLastUserKey = "last_user";

// Called after every sign-in with the account's address (none: nothing happens). When a
// different account than "last_user" signs in, the previous account's content is wiped first
// (clear_account_content); then the address is recorded. Never fails its caller: a failed wipe
// or write is logged at WARN; an unreadable "last_user" skips the wipe.
void note_signed_in_user(const Database& db, const std::optional<std::string>& email);

// Set while a session's tokens are stored but its account is not yet known (the account read
// after sign-in failed, or has not run yet). While it is set, the local content may still belong
// to another account, so nothing may be pushed or pulled until settle_account ran.
inline constexpr std::string_view kAccountUnsettledKey = "account_unsettled";

Status mark_account_unsettled(const Database& db);
Result<bool> account_unsettled(const Database& db);

// The user switch for the account now known to be signed in (note_signed_in_user), then the
// unsettled mark is dropped.
void settle_account(const Database& db, const std::optional<std::string>& email);

// The recorded address, if any.
Result<std::optional<std::string>> last_signed_in_user(const Database& db);

}  // namespace tess::database
