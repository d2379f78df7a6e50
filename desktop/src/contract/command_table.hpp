#pragma once
// The command table is assembled from one segment per area, in registry order.

#include <vector>

#include "contract/command.hpp"

namespace tess::contract {

// liveness, reading sessions, paragraphs, materials
void add_session_commands(std::vector<CommandDef>& table);
// capture diagnostics, capture modes and regions, hard-copy scanning
void add_capture_commands(std::vector<CommandDef>& table);
// assessments, local wipe, flashcards and recalls, review parameters
void add_review_commands(std::vector<CommandDef>& table);
// exposure evidence, policy log, streak, recommendations, backlog, cached KWL charts and reflections
void add_learning_record_commands(std::vector<CommandDef>& table);
// external links, reflection export, notes, folders, concept links
void add_note_commands(std::vector<CommandDef>& table);
// system permissions, preferences, consent lists, tracking card
void add_system_commands(std::vector<CommandDef>& table);
// media capture, speech models
void add_media_commands(std::vector<CommandDef>& table);
// HUD, assessment prompt, main window, notifications
void add_window_commands(std::vector<CommandDef>& table);
// account, AI flashcards, assessments, grading, KWL charts
void add_account_ai_commands(std::vector<CommandDef>& table);
// AI documents, reflections, note enrichment, learning signals, recommendations
void add_ai_document_commands(std::vector<CommandDef>& table);
// usage, cloud data, feedback, sync
void add_cloud_commands(std::vector<CommandDef>& table);

}  // namespace tess::contract
