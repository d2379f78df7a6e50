/*
 * Records the learner's decisions about which applications and sources may be tracked, and settles
 * the prompts that ask for them. The allow, block and forget commands go through edit_consent,
 * which saves the preferences and refreshes the policy from what was written. Answers to a prompt
 * are first mapped to an application or a source by decide_for_window. Only after that save
 * succeeds is the prompt marked as answered and taken from the tray, so a failed save leaves the
 * question open.
 */
#include "commands/consent.hpp"

#include <algorithm>
#include <functional>

#include "text/unicode.hpp"

namespace tess::commands {

namespace {

void remove_all(std::vector<std::string>& list, const std::string& key) { std::erase(list, key); }

void add_once(std::vector<std::string>& list, const std::string& key) {
  if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
}

// Sorting has to come first, because std::unique drops only neighbouring duplicates.
void sort_unique(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Blank text counts as none, so callers need to test only whether a value is present.
std::optional<std::string> clean(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// A title or label is shown, never looked up: one longer than the preferences keep is cut at a
// character boundary to fit, and the decision it comes with still stands.
std::optional<std::string> label_of(const std::optional<std::string>& text) {
  auto t = clean(text);
  // Trimmed a second time because the cut can fall just after a space. The limit counts bytes, so
  // text outside ASCII is cut after fewer characters.
  if (t && t->size() > config::kMaxTitleBytes) *t = std::string(text::trim(text::utf8_prefix(*t, config::kMaxTitleBytes)));
  return t;
}

// The key a decision about `window` is recorded against.
std::string consent_key(const capture::accessibility::WindowInfo& window) {
  // Two windows with the same key are the same question, whatever their titles; prompts are
  // compared by this key.
  return capture::accessibility::consent_target(window.app, window.title, window.source_uri).key;
}

using Edit = std::function<void(config::Prefs&, const std::string& key)>;

// Trim and check the key, then one load-edit-save cycle; the policy is refreshed from the saved
// record before the preferences lock is released, so it follows the file in order.
// `max` bounds a key that is stored (a removal stores nothing and takes any key).
Result<TrackingListing> edit_consent(ConsentPolicy& policy, std::string_view key_arg, std::string_view field,
                                     const Edit& edit, std::size_t max = std::string::npos) {
  const std::string key(text::trim(key_arg));
  // The field name goes into the message, so one helper can report "app must not be empty" as well
  // as "source must not be empty".
  if (key.empty()) return invalid_input(std::string(field) + " must not be empty");
  if (auto ok = config::check_text_size(key, field, max); !ok) return fail(std::move(ok.error()));
  // All four lists are sorted and freed of duplicates on each save, including those the edit did
  // not touch, so an edit may simply append.
  auto saved = config::Prefs::update(
      [&](config::Prefs& p) -> Status {
        edit(p, key);
        sort_unique(p.allowed_apps);
        sort_unique(p.blocked_apps);
        sort_unique(p.allowed_sources);
        sort_unique(p.blocked_sources);
        return {};
      },
      [&](const config::Prefs& written) { policy.refresh(written); });
  if (!saved) return fail(saved.error());
  // The listing is taken after the refresh, so the caller sees the decision just made.
  return policy.listing();
}

}  // namespace

// Removing the key from the blocked list before adding it to the allowed one keeps an application
// from standing in both. The other allow and block commands follow the same pattern with the lists
// swapped or for sources.
Result<TrackingListing> tracking_allow_app(ConsentPolicy& policy, std::string app, std::optional<std::string> title) {
  const auto t = label_of(title);
  return edit_consent(
      policy, app, "app",
      [&](config::Prefs& p, const std::string& key) {
        remove_all(p.blocked_apps, key);
        add_once(p.allowed_apps, key);
        // Without a usable title the one stored earlier is kept, not erased.
        if (t) p.tracked_titles[key] = *t;
      },
      config::kMaxAppNameBytes);
}

Result<TrackingListing> tracking_block_app(ConsentPolicy& policy, std::string app, std::optional<std::string> title) {
  const auto t = label_of(title);
  return edit_consent(
      policy, app, "app",
      [&](config::Prefs& p, const std::string& key) {
        remove_all(p.allowed_apps, key);
        add_once(p.blocked_apps, key);
        if (t) p.tracked_titles[key] = *t;
      },
      config::kMaxAppNameBytes);
}

// Returns the application to undecided: it leaves both lists and its title goes too. Forgetting
// one that was never recorded still succeeds. No size limit is passed, so an overlong key can be
// removed.
Result<TrackingListing> tracking_forget_app(ConsentPolicy& policy, std::string app) {
  return edit_consent(policy, app, "app", [&](config::Prefs& p, const std::string& key) {
    remove_all(p.allowed_apps, key);
    remove_all(p.blocked_apps, key);
    p.tracked_titles.erase(key);
  });
}

Result<TrackingListing> tracking_allow_source(ConsentPolicy& policy, std::string source,
                                              std::optional<std::string> display) {
  const auto label = label_of(display);
  return edit_consent(
      policy, source, "source",
      [&](config::Prefs& p, const std::string& key) {
        remove_all(p.blocked_sources, key);
        add_once(p.allowed_sources, key);
        if (label) p.source_labels[key] = *label;
      },
      config::kMaxAddressBytes);
}

// No label is taken here, so one saved by an earlier allow stays until the source is forgotten.
Result<TrackingListing> tracking_block_source(ConsentPolicy& policy, std::string source) {
  return edit_consent(
      policy, source, "source",
      [&](config::Prefs& p, const std::string& key) {
        remove_all(p.allowed_sources, key);
        add_once(p.blocked_sources, key);
      },
      config::kMaxAddressBytes);
}

Result<TrackingListing> forget_source(ConsentPolicy& policy, std::string_view source) {
  return edit_consent(policy, source, "source", [&](config::Prefs& p, const std::string& key) {
    remove_all(p.allowed_sources, key);
    remove_all(p.blocked_sources, key);
    p.source_labels.erase(key);
  });
}

Result<TrackingListing> tracking_forget_source(ConsentPolicy& policy, std::string source) {
  return forget_source(policy, source);
}

Result<TrackingListing> tracking_list(ConsentPolicy& policy) { return policy.listing(); }

// Chooses between the application and the source commands by the window's consent scope. In
// application scope the window's app name is recorded; otherwise the target's key is, with the
// window title as the label when it is allowed.
Result<TrackingListing> decide_for_window(ConsentPolicy& policy, const capture::accessibility::WindowInfo& window,
                                          ConsentChoice choice) {
  const auto target = capture::accessibility::consent_target(window.app, window.title, window.source_uri);
  if (target.scope == capture::accessibility::ConsentScope::App) {
    switch (choice) {
      case ConsentChoice::Allow: return tracking_allow_app(policy, window.app, window.title);
      case ConsentChoice::Block: return tracking_block_app(policy, window.app, window.title);
      case ConsentChoice::Forget: return tracking_forget_app(policy, window.app);
    }
  }
  switch (choice) {
    case ConsentChoice::Allow: return tracking_allow_source(policy, target.key, window.title);
    case ConsentChoice::Block: return tracking_block_source(policy, target.key);
    // Leaves the switch so that the final return handles it, which also gives the function a value
    // on every path.
    case ConsentChoice::Forget: break;
  }
  return tracking_forget_source(policy, target.key);
}

// The window passed in serves only to find the question; the decision is made on the one returned
// by shown. A key with no matching prompt is refused, so a page cannot record a decision about a
// window that was not asked about.
Result<TrackingListing> tracking_resolve(ConsentPolicy& policy, capture::CaptureShared& capture,
                                         windows::TrayState* tray, capture::accessibility::WindowInfo window,
                                         ConsentChoice choice) {
  const auto target = capture::accessibility::consent_target(window.app, window.title, window.source_uri);
  // The name matters only in application scope; a source is decided by its key, so an empty name
  // is accepted there.
  if (target.scope == capture::accessibility::ConsentScope::App && text::trim(window.app).empty())
    return invalid_input("app must not be empty");
  // The page names which question it answers; what is recorded is the window that was shown.
  const auto shown = capture.consent_prompts().shown(target.key, choice != ConsentChoice::Allow);
  if (!shown) return invalid_input(std::string(kNotAskedText));
  auto result = decide_for_window(policy, *shown, choice);
  // Returning here keeps both the prompt and the tray entry, so the learner can answer again after
  // a failed save.
  if (!result) return result;
  capture.consent_prompts().answered(target.key, choice != ConsentChoice::Allow);
  if (tray != nullptr) tray->take_pending_prompt();
  return result;
}

// Dismisses the question without touching the preferences, so the listing returned holds no new
// decision.
Result<TrackingListing> tracking_not_now(ConsentPolicy& policy, capture::CaptureShared& capture,
                                         windows::TrayState* tray, capture::accessibility::WindowInfo window) {
  const std::string key = consent_key(window);
  capture.consent_prompts().answered(key, false);
  if (tray != nullptr) {
    // The tray may hold a question about another window, so its prompt is taken only when the keys
    // match.
    if (auto pending = tray->pending_prompt(); pending && consent_key(*pending) == key) tray->take_pending_prompt();
  }
  return policy.listing();
}

// Answers whatever question the tray holds. An empty value means that nothing was waiting, which
// is not an error; a failed save is one.
Result<std::optional<TrackingListing>> answer_tray_prompt(ConsentPolicy& policy, capture::CaptureShared& capture,
                                                          windows::TrayState& tray, ConsentChoice choice) {
  // The prompt is only looked at here and taken after the decision is saved, so a failure leaves
  // it in the tray.
  auto pending = tray.pending_prompt();
  if (!pending) return std::optional<TrackingListing>{};
  auto decided = decide_for_window(policy, *pending, choice);
  if (!decided) return fail(std::move(decided.error()));
  capture.consent_prompts().answered(consent_key(*pending), choice != ConsentChoice::Allow);
  (void)tray.take_pending_prompt();
  return std::optional<TrackingListing>(std::move(*decided));
}

}  // namespace tess::commands
