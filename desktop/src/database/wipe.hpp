#pragma once
// Removal of the learner's local content: the only operations that remove rows outright
// (every learner deletion elsewhere is a tombstone). Nothing is marked dirty, so sync never
// learns of a wipe. A wipe also makes a sign-out's pending wipe (user_switch.hpp) done, and is
// counted (ContentState::wipes) as soon as it holds the store, so work begun before it can tell.
// Each wipe runs in one transaction: it removes every row of its tables or, when any statement
// fails, none. Foreign keys are off inside it and checked before it commits.
// The file is then rebuilt and its journal emptied, so no wiped text stays readable in either
// (an opening finishes a rebuild a crash interrupted). Other writers of the store wait for a
// wipe to end rather than fail.

#include <functional>

#include "database/database.hpp"
#include "error/app_error.hpp"

namespace tess::database {

// Captured and learned content with the parked AI requests, sync's positions and the pulled
// rows it keeps aside. Keeps
// app_meta, learner_reflections, card_exposure, policy_transitions, fsrs_params, recall_backlog
// and the migration history. Used by the local-data command and by sign-out.
Status clear_user_content(const Database& db);

// For a different account signing in on this device: everything clear_user_content removes,
// and also the previous account's reflections, card exposure and policy log; the FSRS
// parameters go back to their unfitted seed row. Keeps app_meta and recall_backlog.
// With `only_while`, nothing is removed unless it still answers true once the wipe holds the store.
Status clear_account_content(const Database& db, const std::function<bool()>& only_while = {});

}  // namespace tess::database
