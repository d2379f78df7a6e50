#pragma once
// The two text stages of a reading cycle. Text selection turns one read of the focused window
// into the cycle's text and paragraphs: recurring page chrome is stripped from the blocks, the
// main content is kept (or, when scoring lost the prose, the whole text, split into
// paragraphs), and the result is cleaned of viewer labels. Paragraph capture files the
// paragraphs of a changed text as snapshots of the open session and announces each one with
// "reading:paragraph-changed".

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture/accessibility/blocks.hpp"
#include "reading/chrome.hpp"
#include "config/clock.hpp"
#include "config/prefs.hpp"

namespace tess::database {
class Database;
}
namespace tess::runtime {
class Runtime;
}
namespace tess::events {
class EventBus;
}

namespace tess::reading {

// One read of the focused window, as the reading cycle consumes it.
struct Harvest {
  std::optional<capture::accessibility::ScreenRect> root;    // the walk root's rectangle on screen
  std::optional<capture::accessibility::ScreenRect> region;  // the capture region on screen, read by OCR
  std::string app;
  std::string text;
  std::vector<TextBlock> blocks;  // empty for a capture region
  std::optional<std::string> title;
  std::optional<std::string> source_uri;
  std::optional<std::int32_t> page;
  std::int64_t captured_at_ms = 0;
  std::uint32_t pid = 0;
  // Worked out by the harvest, once per read (see capture::accessibility::WindowHarvest).
  std::optional<capture::accessibility::ConsentVerdict> verdict;
  bool own_window = false;
  std::optional<capture::accessibility::ScreenRect> document_rect;
  bool document_pending = false;
  // The text was recognised from the window's pixels (its tree had none).
  bool recognized = false;
  // Which view of the window the blocks come from: the same number while one view is read over
  // several reads (see capture::accessibility::WindowHarvest::view).
  std::optional<std::uint64_t> view;

  // Recognised text (of a capture area, or of a window without a text tree) does not reproduce
  // itself exactly from read to read: a line read again a few pixels lower may come out with a
  // letter changed, so it is filed with the near-duplicate test.
  bool lossy() const { return region.has_value() || recognized; }
  friend bool operator==(const Harvest&, const Harvest&) = default;
};

// The recurring short blocks of the current window; `cycle` counts the views of the window that
// stripped chrome since it last changed. A view is what one read gave: a window read again
// unchanged is the same view, so a heading that stays on screen while the learner reads is not
// taken for chrome that recurs; a label that comes back as the learner scrolls or the page
// changes is.
// Where each key was seen in the last view (its frame's top, where it has a frame).
using ChromePlaces = std::unordered_map<std::string, std::vector<std::optional<float>>>;

struct ChromeMemory {
  std::uint64_t cycle = 0;
  // The last view: the harvest's own view number where it gives one (a view read in parts is
  // one view), else the text_hash of its block texts.
  std::optional<std::uint64_t> last_view;
  ChromePlaces last_places;
  ChromeTable entries;
};

// The engine's two text slots, each behind its own lock; only the engine task takes them, and
// never one inside the other.
struct TextSlots {
  std::mutex chrome_mutex;
  ChromeMemory chrome_memory;
  std::mutex hash_mutex;
  std::optional<std::uint64_t> last_text_hash;

  // The window changed: the chrome memory and the text hash start over.
  void reset_for_new_window();
};

struct SelectedText {
  std::string text;                     // the cycle text
  std::vector<std::string> paragraphs;  // cleaned, white space collapsed, none empty
  friend bool operator==(const SelectedText&, const SelectedText&) = default;
};

// Main content below this many kept characters, while the blocks hold at least
// kFallbackProseChars of prose, means extraction lost the page: the whole text is used instead.
inline constexpr std::uint64_t kFallbackKeptChars = 139;
inline constexpr std::uint64_t kFallbackProseChars = 280;

// Selects the cycle text of `h` with the preferences as stored. Replaces h.blocks with the
// blocks that survive the chrome filter and h.text with the cycle text. Never fails.
SelectedText select_text(TextSlots& slots, Harvest& h);
// The same with the preferences given.
SelectedText select_text(TextSlots& slots, Harvest& h, const config::Prefs& prefs);

// SipHash-1-3 (zero key) of the text's bytes followed by one 0xFF byte: the unchanged-text test.
std::uint64_t text_hash(std::string_view text);

// Files the paragraphs of the cycle text `text` under the session, one save at a time on the
// blocking pool, unless the text equals the last captured one of this window. Failures are
// logged per paragraph; never fails. The text counts as captured only when every save
// succeeded, so a save that failed (a busy store) is tried again on the next cycle. Only a
// paragraph new to the store is logged as captured; each one saved or matched is announced.
void capture_paragraphs(TextSlots& slots, events::EventBus& bus, const database::Database& db, runtime::Runtime& runtime,
                        const std::string& session_id, const std::optional<std::string>& material_id,
                        const std::string& text, const std::vector<std::string>& paragraphs, const Harvest& h,
                        const config::Clock& clock = config::system_clock());
// The same with the saves run through `blocking` (in place when empty).
void capture_paragraphs(TextSlots& slots, events::EventBus& bus, const database::Database& db,
                        const std::function<void(std::function<void()>)>& blocking, const std::string& session_id,
                        const std::optional<std::string>& material_id, const std::string& text,
                        const std::vector<std::string>& paragraphs, const Harvest& h,
                        const config::Clock& clock = config::system_clock());

}  // namespace tess::reading
