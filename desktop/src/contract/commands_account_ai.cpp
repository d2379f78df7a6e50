/*
 * Registers the account commands and the AI commands for flashcards, assessments, grading and KWL
 * charts by appending them to the shared command table. Each entry ties a function, fixed at
 * compile time as a template argument, to the name string, mode and argument names it is
 * registered under. Four account entries pass through `answered_while_held` before they are
 * stored; the others go in as they are.
 */
#include <string>
#include <vector>

#include "cloud/api/types.hpp"
#include "commands/account.hpp"
#include "commands/ai.hpp"
#include "commands/ai_documents.hpp"
#include "commands/cloud.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

// Appends to whatever the table already holds and does not look for duplicates, so a second call
// on the same table would add these entries again.
void add_account_ai_commands(std::vector<CommandDef>& t) {
  using cloud::api::AuthStatus;
  using commands::AiOutcome;

  // The account commands take the store to settle whose content it holds: they answer while it
  // is held back.
  t.push_back(answered_while_held(command<&commands::auth_register>("auth_register", Mode::Async, {"creds"})));
  t.push_back(answered_while_held(command<&commands::auth_login>("auth_login", Mode::Async, {"creds"})));
  t.push_back(answered_while_held(command<&commands::auth_logout>("auth_logout", Mode::Async, {})));
  t.push_back(answered_while_held(command<&commands::auth_status>("auth_status", Mode::Async, {})));
  // From here on the entries are not wrapped. A new account command that must answer while the
  // store is held back needs the wrapper spelled out on its own line.
  t.push_back(command<&commands::auth_update_profile>("auth_update_profile", Mode::Async, {"update"}));
  t.push_back(command<&commands::auth_request_password_reset>("auth_request_password_reset", Mode::Async, {"email"},
      " Request a password-reset email. The backend always responds success (it\n"
      " never reveals whether the address has an account), so this returns the same\n"
      " neutral confirmation regardless. The actual reset happens on the web page\n"
      " linked in the email."));
  t.push_back(command<&commands::ai_generate_flashcards>("ai_generate_flashcards", Mode::Async, {"req"}));
  t.push_back(command<&commands::ai_generate_assessment>("ai_generate_assessment", Mode::Async, {"req"}));
  t.push_back(command<&commands::ai_grade_assessment>("ai_grade_assessment", Mode::Async, {"req"}));
  // The chart cached here is what `db_get_kwl` hands out by material id.
  t.push_back(command<&commands::ai_generate_kwl>("ai_generate_kwl", Mode::Async, {"req"},
      " Fetch (or recompute) the KWL chart for a material.\n"
      "\n"
      " The backend decides whether the learner's status changed and only re-runs\n"
      " the agent when it did (or when `force` is set); either way it returns the\n"
      " current chart. We cache the result locally so the analytics view renders\n"
      " instantly and survives offline. When offline we fall back to the cached\n"
      " chart if one exists."));
}

}  // namespace tess::contract
