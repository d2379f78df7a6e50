/*
 * Adds the AI commands that build larger results to the command table: structured documents,
 * reflections, enriched notes and recommendations. The first three work on local data, call the
 * backend and store the answer locally, where the `db_` read commands of the other segments pick
 * it up. The last two drive the recommendation recompute and share one debounce state, so a call
 * to one affects what the other does next.
 */
#include <string>
#include <vector>

#include "cloud/api/types.hpp"
#include "commands/ai_documents.hpp"
#include "commands/cloud.hpp"
#include "commands/insights.hpp"
#include "commands/insights_trigger.hpp"
#include "commands/note_enrichment.hpp"
#include "commands/reflections.hpp"
#include "database/records.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

// The argument names are written out because a function's address carries its parameter types but
// not their names. Renaming a C++ parameter therefore leaves these strings as they were.
void add_ai_document_commands(std::vector<CommandDef>& t) {
  // Corrections saved through `db_update_paragraph` count as changed text, so a rebuild after one
  // runs without `force`. `db_get_material_document` then reads the cached result.
  t.push_back(command<&commands::ai_structure_document>("ai_structure_document", Mode::Async, {"req"},
      " Build (or refresh) the structured document for a material (M17).\n"
      "\n"
      " Sends the learner's current paragraph snapshots \u2014 including any they have\n"
      " corrected inline \u2014 to the backend `structure_document_agent`. The backend\n"
      " decides whether the captured text actually changed and only re-runs the agent\n"
      " when it did (or when `force` is set), handing the agent the document's stored\n"
      " outline so a rebuild updates the content without reshaping the document. The\n"
      " result is cached locally so the document opens instantly and survives\n"
      " offline; when offline we fall back to the cached document if one exists."));
  t.push_back(command<&commands::ai_generate_reflection>("ai_generate_reflection", Mode::Async, {"req"},
      " Generate a Learner Reflection for a period window: call the backend\n"
      " `learner_reflect_agent`, cache the resulting narrative + metrics locally, and\n"
      " sync. Offline \u2192 serve the cached reflection for the window if we have one."));
  // `note_id` names a note that is already stored, so `note_capture_selection` or `db_save_note`
  // has to come first. That order is also what leaves the raw highlight in place when the backend
  // can't be reached.
  t.push_back(command<&commands::ai_generate_note>("ai_generate_note", Mode::Async, {"note_id", "req"},
      " Enrich a captured highlight (M14): call the backend `note_agent`, then apply\n"
      " its draft locally \u2014 upsert the folder, fill the note's title/body/folder,\n"
      " tags and concept ids, and persist concept\u2194concept links \u2014 and trigger a sync.\n"
      " Offline \u2192 the note keeps its raw highlight and the request is queued."));
  // Both gates must be open: enough signal inside a debounce window that has not elapsed still
  // gives `triggered: false`.
  t.push_back(command<&commands::ai_note_signal>("ai_note_signal", Mode::Async, {"kind"},
      " Note a learning signal (`\"recall\"` or `\"assessment\"`). When enough signal has\n"
      " accumulated and the debounce window has elapsed, recompute insights on the\n"
      " backend and pull the resulting recommendations down via sync.\n"
      "\n"
      " The call is a no-op (returns `triggered: false`) when not signed in, when the\n"
      " threshold/debounce is not yet met, or when the backend is unreachable \u2014 it\n"
      " never disrupts the recall/assessment flow that invoked it."));
  // For example, a recall signalled right after a manual refresh finds the debounce window freshly
  // started and does not recompute.
  t.push_back(command<&commands::ai_refresh_recommendations>(
      "ai_refresh_recommendations", Mode::Async, {},
      " Force a recommendation recompute on demand (the \"Refresh suggestions\" button).\n"
      "\n"
      " Bypasses the recall-count threshold and debounce window that gate the\n"
      " automatic `ai_note_signal` flow \u2014 the learner has explicitly asked for fresh\n"
      " suggestions \u2014 but still resets the debounce state, so a background signal\n"
      " does not recompute again straight away. The backend still enforces its\n"
      " daily-quota limit, which surfaces as a non-error status the page can show."));
}

}  // namespace tess::contract
