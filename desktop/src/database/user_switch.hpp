#pragma once
// Which account the local content belongs to, and whether it may be shown now.
//
// "last_user" (app metadata) is the e-mail address of the account that last signed in on this
// device; it survives sign-out and the wipe. The content is held back while it may belong to an
// account other than the one signed in (a sign-in whose account is not yet known to own it: the
// account read failed or has not run yet, or the wipe of the previous account's content failed),
// and while a sign-out's wipe has not been made. Held back means: the learner's commands on it
// answer a sentence instead of its rows (content_refusal), the store takes in no new capture, and
// sync and the parked AI requests wait.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "database/database.hpp"

namespace tess::database {

inline constexpr std::string_view kLastUserKey = "last_user";

// Set while a session's tokens are stored but its account is not yet known to own the local
// content. Its value is a fresh mark per sign-in, so settling one sign-in never drops the mark of
// a later one.
inline constexpr std::string_view kAccountUnsettledKey = "account_unsettled";
// A file beside the database while the wipe of a sign-out has not been made; it is made from the
// next start on. A file, not a row: a store that cannot be written to (another program holds its
// write lock, the disk is full) is what makes such a wipe fail, and an empty file can still be
// made then.
inline constexpr std::string_view kSignOutWipeFile = "sign-out-wipe-pending";

inline constexpr std::string_view kHeldForAccountChange =
    "Your content is not shown until the change of account on this device is finished: the content of the "
    "account signed in before must be removed first. Tessarine keeps trying; try again in a moment.";
inline constexpr std::string_view kHeldForSignOut =
    "The content of the account that signed out is still being removed from this device, so it is not shown. "
    "Tessarine keeps trying; try again in a moment.";

enum class ContentHold { None, AccountChange, SignOut };
ContentHold content_hold(const Database& db);
// While the content is held back: the Database error whose text tells the learner why.
std::optional<AppError> content_refusal(const Database& db);
// Whether a new capture (a session, a material, a paragraph, a highlight) may enter the store:
// nothing new enters content that is held back, which may be another account's.
Status admits_new_content(const Database& db);
// Reads the marks into the run's flags (at opening).
Status load_content_state(const Database& db);

// Sets a new mark and answers it; the content is held back from now on.
Result<std::string> mark_account_unsettled(const Database& db);
// The mark in force, if any.
Result<std::optional<std::string>> unsettled_mark(const Database& db);
Result<bool> account_unsettled(const Database& db);
// Drops the mark in force, whichever sign-in set it: that session was not kept, or it ended
// before its account was settled, and the content stays as it was before that sign-in.
Status drop_unsettled_mark(const Database& db);

// The user switch for the account now known to be signed in: when the address differs from
// "last_user", the previous account's content is wiped (clear_account_content); then, in one
// transaction, the address is recorded, `mark` dropped (a later sign-in's mark stays) and a
// sign-out's pending wipe forgotten (the content is this account's now). Nothing happens once
// `still_current` (checked inside each write) answers false: the session it was made for has
// ended. Fails when any step fails, and then nothing has changed: the account stays unsettled,
// and it is tried again.
Status settle_account(const Database& db, std::string_view email, std::string_view mark,
                      const std::function<bool()>& still_current = {});

// A sign-out whose wipe is to be made now: the content is held back at once for this run, and
// the wipe is recorded so that the next start makes it when this run does not. False when even
// that could not be written: then only this run knows.
bool hold_for_sign_out_wipe(const Database& db);
// The wipe is made (or the content is a signed-in account's again): the hold and its record go.
void forget_sign_out_wipe(const Database& db);

// The recorded address, if any.
Result<std::optional<std::string>> last_signed_in_user(const Database& db);

}  // namespace tess::database
