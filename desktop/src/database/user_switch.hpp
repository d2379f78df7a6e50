#pragma once
// Which account the local content belongs to: the app metadata entry "last_user", the e-mail
// address of the account that last signed in on this device. It survives sign-out and the wipe.

#include <optional>
#include <string>
#include <string_view>

#include "database/database.hpp"

namespace tess::database {

inline constexpr std::string_view kLastUserKey = "last_user";

// Set while a session's tokens are stored but its account is not yet known to own the local
// content: the account read after sign-in failed or has not run yet, or the wipe of the previous
// account's content failed. While it is set, the local content may still belong to another
// account, so nothing may be pushed, pulled or sent from the parked requests.
//
// Its value is a fresh mark per sign-in, so settling one sign-in never drops the mark of a
// later one.
inline constexpr std::string_view kAccountUnsettledKey = "account_unsettled";

// Sets a new mark and answers it.
Result<std::string> mark_account_unsettled(const Database& db);
// The mark in force, if any.
Result<std::optional<std::string>> unsettled_mark(const Database& db);
Result<bool> account_unsettled(const Database& db);

// The user switch for the account now known to be signed in, as one transaction: when the address
// differs from "last_user", the previous account's content is wiped (clear_account_content);
// then the address is recorded and `mark` dropped (a later sign-in's mark stays). Fails when any
// step fails, and then nothing has changed: the account stays unsettled, and the next sync pass
// tries again.
Status settle_account(const Database& db, std::string_view email, std::string_view mark);

// The recorded address, if any.
Result<std::optional<std::string>> last_signed_in_user(const Database& db);

}  // namespace tess::database
