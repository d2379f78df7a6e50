#pragma once
// The tracking commands: the learner's consent decisions for applications and sources. Every
// change is saved to the preferences first and refreshes the consent policy second; each answers
// the fresh listing.

#include <optional>
#include <string>

#include "capture/accessibility/policy.hpp"
#include "capture/capture_shared.hpp"
#include "capture/accessibility/types.hpp"
#include "windows/tray_state.hpp"

namespace tess::commands {

enum class ConsentChoice { Allow, Block, Forget };

constexpr auto enum_spec(const ConsentChoice*) {
  return json::enumeration<ConsentChoice>(
      "ConsentChoice", " What the user chose in the overlay for a given window.",
      json::variant_of(ConsentChoice::Allow, "allow",
                       " Approve capture for this source (or app, when there is no source URI)."),
      json::variant_of(ConsentChoice::Block, "block", " Deny permanently \u2014 never prompt for it again."),
      json::variant_of(ConsentChoice::Forget, "forget",
                       " Drop any existing decision: capture stops now, and the next visit asks\n"
                       " again. This is what \"Stop tracking\" means on an active session."));
}

using capture::accessibility::ConsentPolicy;
using capture::accessibility::TrackingListing;

Result<TrackingListing> tracking_allow_app(ConsentPolicy& policy, std::string app, std::optional<std::string> title);
Result<TrackingListing> tracking_block_app(ConsentPolicy& policy, std::string app, std::optional<std::string> title);
Result<TrackingListing> tracking_forget_app(ConsentPolicy& policy, std::string app);
Result<TrackingListing> tracking_allow_source(ConsentPolicy& policy, std::string source,
                                              std::optional<std::string> display);
Result<TrackingListing> tracking_block_source(ConsentPolicy& policy, std::string source);
Result<TrackingListing> tracking_forget_source(ConsentPolicy& policy, std::string source);
Result<TrackingListing> tracking_list(ConsentPolicy& policy);

// The answer to a question nobody asked: a page named a window that is neither the one the
// latest tracking request asked about nor, for stop and never, the one being tracked.
inline constexpr std::string_view kNotAskedText =
    "Tessarine has not asked about this window, so no decision was recorded for it";

// Records the learner's answer against the window's consent target, derived from its app, title
// and address: its media, its source or its application.
Result<TrackingListing> decide_for_window(ConsentPolicy& policy, const capture::accessibility::WindowInfo& window,
                                          ConsentChoice choice);

// The learner's answer on the tracking card or the main window's request: taken only for the
// window the engine asked about (or, for stop and never, the one it reports as tracked), whose
// target the page's window names; the `consent` the page sent back is never read. Any other
// window is InvalidInput kNotAskedText and changes nothing. Once stored, the question is closed
// (ConsentPrompts::answered): the same answer sent again, or another, is kNotAskedText until the
// engine asks again. Then clears the tray's pending prompt (when the tray state is registered).
Result<TrackingListing> tracking_resolve(ConsentPolicy& policy, capture::CaptureShared& capture,
                                         windows::TrayState* tray, capture::accessibility::WindowInfo window,
                                         ConsentChoice choice);

// "Not now" on the tracking card or "Later" on the main window's request: nothing is recorded,
// and the question about the window is closed, so that no answer sent after it is taken until
// the engine asks again (when the learner comes back to the window); the tray's prompt for the
// same window goes too. Answering a question that is no longer open changes nothing and is no
// error. The listing, as every consent command answers.
Result<TrackingListing> tracking_not_now(ConsentPolicy& policy, capture::CaptureShared& capture,
                                         windows::TrayState* tray, capture::accessibility::WindowInfo window);

// The learner's answer in the tray menu (Track or Block) to the prompt it offers: recorded for
// the window the prompt holds, whose question is then closed as on the card; the prompt goes
// once the decision is stored and stays offered when it could not be. None: no prompt pending.
Result<std::optional<TrackingListing>> answer_tray_prompt(ConsentPolicy& policy, capture::CaptureShared& capture,
                                                          windows::TrayState& tray, ConsentChoice choice);

// Withdraws any decision about a source key (the media stop command forgets its "media:" key).
Result<TrackingListing> forget_source(ConsentPolicy& policy, std::string_view key);

}  // namespace tess::commands
