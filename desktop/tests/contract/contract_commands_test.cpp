// The contract's command list: every command the pages may call, in registry order, with its mode
// and the names of its arguments. Whatever the areas have declared so far must follow it; once
// every area has landed, the table is exactly this list.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "contract/command.hpp"

namespace tess::contract {
namespace {

// One row of the contract. The test compares mode and argument names with the declared command
// exactly, so a change to either in the command table needs the same change here.
struct Expected {
  const char* name;
  Mode mode;
  // Snake-case names in the order the command declares them. Swapping two names counts as a
  // difference, even though payload keys are looked up by name.
  std::vector<std::string> args;
};

// The position of a row is part of the contract: commands must be declared in this order, so a new
// row belongs at the same place as its command in the table, not simply at the end.
const std::vector<Expected>& contract_commands() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for the whole test.
  static const std::vector<Expected> list = {
      {"ping", Mode::Sync, {"name"}},
      {"db_get_recent_sessions", Mode::Sync, {"limit"}},
      {"db_count_sessions", Mode::Sync, {}},
      {"db_save_paragraph", Mode::Sync, {"paragraph"}},
      {"db_get_session_paragraphs", Mode::Sync, {"session_id", "limit"}},
      {"db_get_materials", Mode::Sync, {"limit"}},
      {"db_get_material_paragraphs", Mode::Sync, {"material_id", "limit"}},
      {"db_update_paragraph", Mode::Sync, {"paragraph_id", "text"}},
      {"db_delete_paragraph", Mode::Sync, {"paragraph_id"}},
      {"db_get_material_document", Mode::Sync, {"material_id"}},
      {"db_open_material_source", Mode::Sync, {"material_id"}},
      {"db_rename_material", Mode::Sync, {"material_id", "title"}},
      {"db_create_material", Mode::Sync, {"title", "source"}},
      {"db_delete_material", Mode::Sync, {"material_id"}},
      {"debug_capture_blocks", Mode::Async, {"dir"}},
      {"capture_mode_get", Mode::Sync, {"source_uri"}},
      {"capture_mode_set", Mode::Sync, {"source_uri", "mode"}},
      {"capture_region_set", Mode::Sync, {"source_uri", "region"}},
      {"capture_region_clear", Mode::Sync, {"source_uri"}},
      {"capture_region_pick", Mode::Sync, {"source_uri", "label"}},
      {"capture_region_cancel", Mode::Sync, {}},
      {"capture_region_pending", Mode::Sync, {}},
      {"scan_start", Mode::Sync, {"material_id"}},
      {"scan_frame", Mode::Sync, {"session_id", "material_id", "rgba_base64", "width", "height", "mode"}},
      {"scan_stop", Mode::Sync, {"session_id"}},
      {"db_save_assessment", Mode::Sync, {"material_id", "kind", "payload_json"}},
      {"db_record_assessment_metric", Mode::Sync, {"assessment_id", "score", "report_json", "answers_json"}},
      {"db_get_assessments", Mode::Sync, {"limit"}},
      {"db_get_assessment_metrics", Mode::Sync, {"limit"}},
      {"db_clear_local_data", Mode::Sync, {}},
      {"db_create_flashcards", Mode::Sync, {"cards"}},
      {"db_get_due_flashcards", Mode::Sync, {"limit"}},
      {"db_get_all_flashcards", Mode::Sync, {"limit"}},
      {"db_record_recall", Mode::Sync, {"flashcard_id", "rating"}},
      {"db_get_recent_recalls", Mode::Sync, {"limit"}},
      {"db_get_fsrs_params", Mode::Sync, {}},
      {"db_set_desired_retention", Mode::Sync, {"retention"}},
      {"db_apply_fsrs_fit", Mode::Sync, {"weights", "review_count", "log_loss", "rmse"}},
      {"db_get_retrievability", Mode::Sync, {}},
      {"db_record_exposure", Mode::Sync, {"exposure"}},
      {"db_log_policy_decision", Mode::Sync, {"decision"}},
      {"db_get_policy_transitions", Mode::Sync, {"limit"}},
      {"db_get_streak", Mode::Sync, {}},
      {"db_get_recommendations", Mode::Sync, {"limit"}},
      {"db_dismiss_recommendation", Mode::Sync, {"id"}},
      {"db_backlog_list", Mode::Sync, {"limit"}},
      {"db_backlog_count", Mode::Sync, {}},
      {"db_backlog_defer", Mode::Sync, {"material_id"}},
      {"db_backlog_defer_session", Mode::Sync, {"session_id"}},
      {"db_backlog_set_muted", Mode::Sync, {"material_id", "muted"}},
      {"db_get_kwl", Mode::Sync, {"material_id"}},
      {"db_get_reflection", Mode::Sync, {"period", "range_start"}},
      {"db_get_recent_reflections", Mode::Sync, {"period", "limit"}},
      {"open_external_url", Mode::Sync, {"url"}},
      {"reflection_export", Mode::Sync, {"filename", "contents", "open_after"}},
      {"note_capture_selection", Mode::Sync, {}},
      {"db_get_notes", Mode::Sync, {"folder_id", "limit"}},
      {"db_get_note_folders", Mode::Sync, {}},
      {"db_get_concept_links", Mode::Sync, {"limit"}},
      {"db_save_note", Mode::Sync, {"input"}},
      {"db_update_note", Mode::Sync, {"id", "title", "body_md"}},
      {"db_move_note", Mode::Sync, {"id", "folder_id"}},
      {"db_delete_note", Mode::Sync, {"id"}},
      {"db_create_note_folder", Mode::Sync, {"name"}},
      {"db_rename_note_folder", Mode::Sync, {"id", "name"}},
      {"db_delete_note_folder", Mode::Sync, {"id"}},
      {"system_check_permissions", Mode::Sync, {}},
      {"system_request_accessibility", Mode::Sync, {}},
      {"system_open_settings", Mode::Sync, {}},
      {"system_check_screen_recording", Mode::Sync, {}},
      {"system_request_screen_recording", Mode::Sync, {}},
      {"system_open_screen_recording_settings", Mode::Sync, {}},
      {"prefs_get", Mode::Sync, {}},
      {"prefs_set", Mode::Sync, {"prefs"}},
      {"tracking_allow_app", Mode::Sync, {"app", "title"}},
      {"tracking_block_app", Mode::Sync, {"app", "title"}},
      {"tracking_forget_app", Mode::Sync, {"app"}},
      {"tracking_list", Mode::Sync, {}},
      {"tracking_allow_source", Mode::Sync, {"source", "display"}},
      {"tracking_block_source", Mode::Sync, {"source"}},
      {"tracking_forget_source", Mode::Sync, {"source"}},
      {"tracking_resolve", Mode::Sync, {"window", "choice"}},
      {"tracking_not_now", Mode::Sync, {"window"}},
      {"tracker_present", Mode::Sync, {"width", "height"}},
      {"tracker_dismiss", Mode::Sync, {}},
      {"tracker_move", Mode::Sync, {"dx", "dy"}},
      {"tracker_commit_position", Mode::Sync, {}},
      {"tracker_reset_position", Mode::Sync, {}},
      {"tracker_set_compact", Mode::Sync, {"compact"}},
      {"media_capture_state", Mode::Sync, {}},
      {"media_capture_stop", Mode::Sync, {}},
      {"media_enable_listen_along", Mode::Async, {}},
      {"media_open_audio_permission", Mode::Sync, {}},
      {"media_stt_status", Mode::Sync, {}},
      {"media_stt_models", Mode::Sync, {}},
      {"media_stt_download", Mode::Async, {"model_id"}},
      {"media_stt_remove", Mode::Sync, {"model_id"}},
      {"hud_present", Mode::Sync, {}},
      {"hud_dismiss", Mode::Sync, {}},
      {"assess_present", Mode::Sync, {"height"}},
      {"assess_dismiss", Mode::Sync, {}},
      {"window_show", Mode::Sync, {}},
      {"window_navigate", Mode::Sync, {"tab"}},
      {"notifications_request_permission", Mode::Sync, {}},
      {"notifications_permission_status", Mode::Sync, {}},
      {"notify_test", Mode::Sync, {}},
      {"auth_register", Mode::Async, {"creds"}},
      {"auth_login", Mode::Async, {"creds"}},
      {"auth_logout", Mode::Async, {}},
      {"auth_status", Mode::Async, {}},
      {"auth_update_profile", Mode::Async, {"update"}},
      {"auth_request_password_reset", Mode::Async, {"email"}},
      {"ai_generate_flashcards", Mode::Async, {"req"}},
      {"ai_generate_assessment", Mode::Async, {"req"}},
      {"ai_grade_assessment", Mode::Async, {"req"}},
      {"ai_generate_kwl", Mode::Async, {"req"}},
      {"ai_structure_document", Mode::Async, {"req"}},
      {"ai_generate_reflection", Mode::Async, {"req"}},
      {"ai_generate_note", Mode::Async, {"note_id", "req"}},
      {"ai_note_signal", Mode::Async, {"kind"}},
      {"ai_refresh_recommendations", Mode::Async, {}},
      {"cloud_get_usage", Mode::Async, {"days", "start", "end"}},
      {"cloud_clear_data", Mode::Async, {}},
      {"feedback_submit", Mode::Async, {"feedback"}},
      {"sync_run", Mode::Async, {}},
  };
  return list;
}

// Matches the table against the list with a cursor that only moves forward. The loop proves order,
// modes and argument names but lets rows be skipped; the size check after it closes that gap.
TEST(ContractCommands, TableFollowsTheContractOrderModesAndArgumentNames) {
  const auto& expected = contract_commands();
  // A row added or removed by accident stops the test here. A deliberate change to the contract
  // has to update this number, and the count of asynchronous commands below if the row is one.
  ASSERT_EQ(expected.size(), 125u);
  // Index of the first row that the next command may still match; the rows before it are matched
  // or passed over.
  std::size_t next = 0;
  for (const auto& def : command_table()) {
    // Adds the command's name to any failure in this round, since the checks below do not print
    // it.
    SCOPED_TRACE(def.name);
    // Suppose the table held ping and then db_save_paragraph. After ping the search starts at row
    // 1, passes rows 1 and 2 and stops at row 3, leaving next at 4. If db_count_sessions (row 2)
    // came after that, the search would run from 4 to the end and find nothing.
    std::size_t at = next;
    while (at < expected.size() && def.name != expected[at].name) ++at;
    // Reaching the end means the name is unknown, repeated or declared too late. The check is
    // fatal because the lines below would otherwise read past the last row.
    ASSERT_LT(at, expected.size()) << "not a contract command, or out of registry order";
    // Not fatal, so a wrong mode and wrong argument names are both reported for the same command.
    EXPECT_EQ(def.mode, expected[at].mode);
    EXPECT_EQ(def.arg_names, expected[at].args);
    // Steps past the matched row, so a second command of the same name cannot match it again.
    next = at + 1;
  }
  std::size_t async = 0;
  // The comparison adds 1 for an asynchronous row and 0 for any other.
  for (const auto& e : expected) async += e.mode == Mode::Async;
  // Counts the list and not the table; the mode check in the loop is what ties the table to it. It
  // catches a mode changed on both sides at once, which the loop would accept.
  EXPECT_EQ(async, 22u);
  // Each command used up a different row, so equal sizes mean that no row was skipped. A table of
  // 124 matching commands would pass the loop and fail here.
  EXPECT_EQ(command_table().size(), expected.size()) << "every contract command is declared";
  // A command may be declared with its signature alone, which satisfies all the checks above. This
  // one requires a body for each of them; the message, evaluated only on failure, gives how many
  // lack one.
  EXPECT_TRUE(unbuilt_commands(command_table()).empty()) << unbuilt_commands(command_table()).size()
                                                         << " commands are declared without a body";
}

}  // namespace
}  // namespace tess::contract
