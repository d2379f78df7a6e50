#pragma once
// The overlay commands: the tracking card, the HUD and the assessment prompt appear, move, hide
// and remember their place, without ever taking the focus from the window being read.
//
// Every command answers success when its window does not exist. Changes of size, position and
// window attributes that fail are ignored and failed queries skip the step that needs them;
// only a failed show or hide, and a failed save of the preferences, fail a command (Internal).

#include <string_view>

#include "error/app_error.hpp"
#include "platform/windows/window_manager.hpp"

namespace tess::windows {

// The one presenter of every overlay: on all workspaces and always on top (failures ignored),
// then shown unless it is already visible. Never focuses. The window system's error when the
// window cannot be shown.
Status show_overlay(platform::windows::WindowManager& windows, std::string_view label);

// Puts the tracking card at its remembered place (fractions of its current monitor, else of the
// monitor under the pointer, else of the primary one) or, without one, at its default place on
// the monitor under the pointer (else the primary one), clamped on that monitor. Without a
// monitor or a readable outer size the card stays where it is. Never fails.
void place_tracker(platform::windows::WindowManager& windows);

// Shows the HUD when it exists; a failure is logged at WARN "failed to present hud overlay".
void present_hud(platform::windows::WindowManager& windows);

// When the card is switched on in the preferences: sizes it to the measured width and height
// (logical pixels, clamped to 220..640 x 56..600), places it and shows it.
Status tracker_present(platform::windows::WindowManager& windows, double width, double height);
Status tracker_dismiss(platform::windows::WindowManager& windows);
// Moves the card by a drag delta in logical pixels, kept on the monitor under its new corner
// (else its current one). Writes nothing: a drag is a stream of these.
Status tracker_move(platform::windows::WindowManager& windows, double dx, double dy);
// Stores where the card now is as fractions of its current monitor.
Status tracker_commit_position(platform::windows::WindowManager& windows);
// Forgets the remembered place and puts the card back at its default one.
Status tracker_reset_position(platform::windows::WindowManager& windows);
// Stores whether the card is collapsed; writes only when that changes.
Status tracker_set_compact(bool compact);

Status hud_present(platform::windows::WindowManager& windows);
Status hud_dismiss(platform::windows::WindowManager& windows);

// Keeps the prompt's width, sets its height (logical, clamped to 80..600), puts it in the
// bottom-right corner of the monitor under the pointer (else the primary one) and shows it.
Status assess_present(platform::windows::WindowManager& windows, double height);
Status assess_dismiss(platform::windows::WindowManager& windows);

}  // namespace tess::windows
