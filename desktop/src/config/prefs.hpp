#pragma once
// The learner's preferences: one record, one JSON file ("prefs.json" in the app data folder).
//
// Every decision loads the record, and every change is one load-change-save cycle; a load only
// reads and parses the file again when its identity (inode, size, modification time) changed
// since the last read, and every save drops the parsed copy. `Prefs::update` is that cycle; it and every load and save run under one
// process-wide mutex, so two cycles on different threads never lose each other's change. A save
// writes a temporary file, flushes it to disk and renames it over "prefs.json", so a crash
// mid-save leaves the previous file in place.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "json/codec.hpp"

namespace tess::config {

class Clock;

// A failed read or write of the preferences file; `message` is its display text.
struct PrefsIoError {
  std::string message;
  const std::string& fmt() const { return message; }
};
using PrefsSaved = std::expected<void, PrefsIoError>;

// The effective capture setting of one source (`Prefs::region_for`).
struct CaptureSetting {
  enum class Kind { Auto, Everything, Region };
  Kind kind = Kind::Auto;
  std::array<float, 4> region{};  // x, y, width, height as fractions of the walk root (Region only)
  friend bool operator==(const CaptureSetting&, const CaptureSetting&) = default;
};

// The longest texts the preferences keep: nothing longer is a real application name, window
// title or address, and every decision reads the whole file.
inline constexpr std::size_t kMaxAppNameBytes = 512;
inline constexpr std::size_t kMaxTitleBytes = 2048;
inline constexpr std::size_t kMaxAddressBytes = 8192;

// InvalidInput "<argument> is too long (at most N bytes)" when `text` is longer than `max`.
Status check_text_size(std::string_view text, std::string_view argument, std::size_t max);

struct Prefs {
  bool quiet_hours_enabled = false;
  std::uint8_t quiet_hours_start = 22;
  std::uint8_t quiet_hours_end = 8;
  std::vector<std::string> allowed_apps;
  std::vector<std::string> blocked_apps;
  std::map<std::string, std::string> tracked_titles;
  std::vector<std::string> allowed_sources;
  std::vector<std::string> blocked_sources;
  std::map<std::string, std::string> source_labels;
  std::map<std::string, std::string> capture_modes;
  std::map<std::string, std::vector<float>> capture_regions;
  std::map<std::string, std::vector<float>> capture_region_baselines;
  std::string capture_mode_default = "auto";
  bool capture_region_outline = true;
  std::uint32_t capture_region_schema = kRegionSchema;  // a file without the key reads as 0
  std::string tracking_mode = "ask";
  bool tracking_overlay = true;
  std::optional<double> overlay_x;
  std::optional<double> overlay_y;
  bool overlay_compact = false;
  std::string notification_style = "hud";
  std::uint32_t flashcard_count = 5;
  bool media_capture = true;
  bool media_transcribe = false;
  std::string media_stt_model = "base.en";
  bool push_enabled = false;
  bool notify_review = true;
  bool notify_streak = true;
  bool notify_insights = true;
  bool notify_backlog = true;
  std::int64_t last_review_notified_at = 0;
  std::int64_t last_streak_notified_at = 0;
  std::int64_t last_insight_notified_at = 0;
  std::int64_t last_backlog_notified_at = 0;
  bool reflect_daily = false;
  bool reflect_weekly = false;
  bool reflect_monthly = false;
  std::int64_t last_reflect_daily_at = 0;
  std::int64_t last_reflect_weekly_at = 0;
  std::int64_t last_reflect_monthly_at = 0;

  // The coordinate space regions are drawn in now (fractions of the window's walk root).
  static constexpr std::uint32_t kRegionSchema = 2;

  friend bool operator==(const Prefs&, const Prefs&) = default;

  static Prefs defaults() { return Prefs{}; }

  // The file's path: the app data folder (created again if it was removed) and "prefs.json".
  static std::filesystem::path path();

  // Which file the record would be read from: a save renames a new file over the old one (a new
  // inode), and an edit in place changes the size or the modification time.
  struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  };
  // The file's identity now; absent when there is no file.
  static std::optional<FileIdentity> file_identity();

  // The stored record, or the defaults when the file is missing or does not load. Never fails.
  static Prefs load();

  // Writes the whole record atomically.
  static PrefsSaved save(const Prefs& prefs);

  // One load-change-save cycle under the preferences lock. `change` edits the loaded record
  // and may refuse (then nothing is saved and its error is the result). A save failure is
  // `Internal` with the I/O error's text. `on_saved` runs after a successful save, still under
  // the lock, so whatever it updates (the consent policy) follows the file in the same order.
  // The result is the record as saved.
  static Result<Prefs> update(const std::function<Status(Prefs&)>& change,
                              const std::function<void(const Prefs&)>& on_saved = {});

  // The start-up sequence: load (an existing file that does not load is first kept as
  // "prefs.json.invalid"), drop regions of an older coordinate space, save. Returns the record.
  static Prefs startup();

  // Clears regions drawn in another coordinate space; true when stored regions were dropped.
  bool migrate_capture_regions();

  // The effective capture setting for a consent key.
  CaptureSetting region_for(std::string_view key) const;

  // Whether the quiet hours are in force now, by the local hour of the system's time zone.
  bool in_quiet_hours() const;
  bool in_quiet_hours(const Clock& clock) const;
  // The same at a local hour (0..23): never when switched off or when start equals end (an
  // empty window); a window whose start is after its end crosses midnight.
  bool quiet_at_hour(int local_hour) const;

  // Every stored text against the limits above, naming the key of the first that is too long.
  Status check_text_sizes() const;

  // The record in the file's pretty form.
  std::string render() const;

  // Decoding of a file's or a page's text by the file's rules (no byte-order mark, one object,
  // no duplicate keys, required keys present, types and integer ranges checked).
  static json::Decoded<Prefs> parse(std::string_view text);
};

constexpr auto record_spec(const Prefs*) {
  using json::field;
  using P = Prefs;
  return json::record<Prefs>(
      "Prefs", "",
      field("quiet_hours_enabled", &P::quiet_hours_enabled, " Suppress recall prompts during quiet hours."),
      field("quiet_hours_start", &P::quiet_hours_start, " 0-23 hour when quiet hours begin."),
      field("quiet_hours_end", &P::quiet_hours_end, " 0-23 hour when quiet hours end."),
      field("allowed_apps", &P::allowed_apps,
            " Apps the user has explicitly approved for reading capture. Only used for apps that have\n"
            " no resolvable source URI (e.g. terminals, system apps). Browser tabs and document files\n"
            " are consented at the source level via `allowed_sources` / `blocked_sources`."),
      field("blocked_apps", &P::blocked_apps, " Apps the user has explicitly denied (we won't re-ask).")
          .defaulted().optional_key(),
      field("tracked_titles", &P::tracked_titles,
            " Most recently observed document title for each tracked app, surfaced in the Settings UI\n"
            " so the user can tell *which* document is allowed.")
          .defaulted().optional_key(),
      field("allowed_sources", &P::allowed_sources,
            " Source identifiers approved for reading capture. For browser tabs this is the URL origin\n"
            " (scheme and host); for local documents it is the full `file://` URI. Source-level consent\n"
            " takes precedence over app-level consent whenever a source URI is available.")
          .defaulted().optional_key(),
      field("blocked_sources", &P::blocked_sources,
            " Source identifiers the user has explicitly denied; no further prompts.")
          .defaulted().optional_key(),
      field("source_labels", &P::source_labels,
            " Human-readable display labels for tracked sources (e.g. page title or site name), keyed\n"
            " by the source identifier. Surfaced in Settings so the user knows what they approved\n"
            " without having to read a raw URL.")
          .defaulted().optional_key(),
      field("capture_modes", &P::capture_modes,
            " How each source is captured: \"auto\" (default), \"region\" or \"everything\", keyed by the\n"
            " same source key consent uses (a URL origin, or `file:///\u2026`).\n"
            "\n"
            " Per source rather than global because the choice is *about* a source: a site whose layout\n"
            " defeats automatic extraction says nothing about the next one, and a learner who drew a\n"
            " region around one journal's PDF column does not want that applied to every document they\n"
            " open.")
          .defaulted().optional_key(),
      field("capture_regions", &P::capture_regions,
            " The region drawn for a source, as `[x, y, width, height]` fractions of the **walk root**\n"
            " \u2014 the browser's web area, or the document window for a native viewer.\n"
            "\n"
            " Fractions of the content rect, not screen pixels: otherwise moving the window, resizing\n"
            " it, changing zoom or unplugging a monitor would all silently invalidate the region. Same\n"
            " reasoning as `overlay_x`/`overlay_y` above, one level down.\n"
            "\n"
            " The walk root specifically, and not the display, because that is the space\n"
            " `TextBlock::frame` already arrives in \u2014 a region held anywhere else has to be converted\n"
            " before it can be compared, and the two spaces drift apart the moment a window is not\n"
            " filling the screen. A region with no matching entry in `capture_region_baselines` predates\n"
            " that fix and is ignored; see `Prefs::region_for`.")
          .defaulted().optional_key(),
      field("capture_region_baselines", &P::capture_region_baselines,
            " The walk root's size, `[width, height]` in platform screen units, at the moment the region\n"
            " was drawn.\n"
            "\n"
            " Two jobs. It dates the region \u2014 an entry written before regions became root-relative has\n"
            " no baseline, and is discarded rather than silently misinterpreted in the new space. And it\n"
            " detects *reflow*: when the root's aspect ratio changes materially the text has re-wrapped\n"
            " into a different column, so the old box no longer describes what the learner meant and\n"
            " they are asked to redraw it. A window merely moved or scaled evenly keeps its region,\n"
            " because fractions already followed it.")
          .defaulted().optional_key(),
      field("capture_mode_default", &P::capture_mode_default,
            " What capture mode a source starts in before the learner says otherwise: \"auto\" (default)\n"
            " or \"region\".\n"
            "\n"
            " \"region\" is the guided setting \u2014 the learner is asked to draw the capture area the first\n"
            " time each new source is tracked, rather than having to know the option exists and find it\n"
            " on the tracking card.")
          .defaulted().optional_key(),
      field("capture_region_outline", &P::capture_region_outline,
            " Whether the drawn region stays outlined on screen while that source is being captured.\n"
            "\n"
            " On by default, and the reason the guided mode is trustworthy: a boundary the learner\n"
            " cannot see is one they cannot tell is wrong.")
          .defaulted().optional_key(),
      field("capture_region_schema", &P::capture_region_schema,
            " Which coordinate space the stored regions were drawn in.\n"
            "\n"
            " Regions are fractions of a rectangle, and the fractions are meaningless once that\n"
            " rectangle changes. This has happened twice: they were first fractions of the *display*,\n"
            " then of the text's own container, and are now fractions of the *window* \u2014 the only one\n"
            " of the three that holds still while a document scrolls. A region carried across either\n"
            " change points somewhere the learner never drew, with nothing to show anything is wrong,\n"
            " so `Prefs::migrate_capture_regions` discards them instead.")
          .when_absent(+[](Prefs& p) { p.capture_region_schema = 0; })
          .optional_key(),
      field("tracking_mode", &P::tracking_mode,
            " Tracking consent mode: \"ask\" (default), \"all\", or \"none\".\n"
            "\n"
            " - `ask`  \u2014 prompt the user the first time a new window appears\n"
            " - `all`  \u2014 capture from every window (legacy behavior)\n"
            " - `none` \u2014 never capture; useful for \"do not disturb\" mode")
          .defaulted().optional_key(),
      field("tracking_overlay", &P::tracking_overlay,
            " Whether the floating tracking card is allowed to appear over the window being read. Off\n"
            " puts consent prompts and capture status in the tray menu only \u2014 nothing about *what* is\n"
            " tracked changes, just where it is asked.")
          .defaulted().optional_key(),
      field("overlay_x", &P::overlay_x,
            " Where the learner dragged the tracking card, as a fraction of the monitor's width and\n"
            " height (top-left corner of the window). `None` on both means \"wherever it lands by\n"
            " default\".\n"
            "\n"
            " A fraction rather than a pixel offset: the card is meant to sit *beside* the thing being\n"
            " read, and the place that is relative to on a 14-inch laptop is not the same number of\n"
            " pixels as on a 32-inch display. It also means unplugging a monitor can never strand the\n"
            " card off-screen.")
          .optional_key(),
      field("overlay_y", &P::overlay_y).optional_key(),
      field("overlay_compact", &P::overlay_compact,
            " Whether the tracking card is collapsed to its one-line form. Remembered because a learner\n"
            " who wants the card out of the way wants that for every video, not for one.")
          .defaulted().optional_key(),
      field("notification_style", &P::notification_style, " Notification style: \"hud\" | \"none\"."),
      field("flashcard_count", &P::flashcard_count,
            " Number of flashcards to generate per reading session (1\u201320). Default 5.")
          .defaulted().optional_key(),
      field("media_capture", &P::media_capture,
            " Whether media windows are captured at all. On: a tracked video or podcast has its spoken\n"
            " content captured instead of the page text around it. Off: media windows are left alone\n"
            " entirely.")
          .defaulted().optional_key(),
      field("media_transcribe", &P::media_transcribe,
            " Whether Tessarine may transcribe audio locally when no caption track exists. Off by\n"
            " default \u2014 not because it is risky (it runs entirely on this machine and sends nothing\n"
            " anywhere) but because turning it on means downloading a speech model, and that is the\n"
            " learner's decision to make.")
          .defaulted().optional_key(),
      field("media_stt_model", &P::media_stt_model,
            " Which whisper model to transcribe with. See `media::stt::model::MODELS`.")
          .defaulted().optional_key(),
      field("push_enabled", &P::push_enabled,
            " Master switch for native OS notifications delivered while the app is backgrounded /\n"
            " minimized to tray. Off until the user opts in and grants the OS permission from Settings.")
          .defaulted().optional_key(),
      field("notify_review", &P::notify_review, " \"N cards ready to review\" reminders when flashcards come due.")
          .defaulted().optional_key(),
      field("notify_streak", &P::notify_streak, " Evening nudge when today's streak is still at risk.")
          .defaulted().optional_key(),
      field("notify_insights", &P::notify_insights,
            " Learning-insight nudges (what's improving / dropping / what to focus on) sourced from\n"
            " freshly-synced recommendations.")
          .defaulted().optional_key(),
      field("notify_backlog", &P::notify_backlog,
            " Occasional reminders about material read but never put into review\n"
            " (`database::backlog`). At most one a day, and only when there is no due review\n"
            " outstanding \u2014 catching up beats taking on more.")
          .defaulted().optional_key(),
      field("last_review_notified_at", &P::last_review_notified_at,
            " Debounce anchors (epoch ms) so restarts don't re-nag. Never surfaced.")
          .defaulted().optional_key(),
      field("last_streak_notified_at", &P::last_streak_notified_at).defaulted().optional_key(),
      field("last_insight_notified_at", &P::last_insight_notified_at).defaulted().optional_key(),
      field("last_backlog_notified_at", &P::last_backlog_notified_at).defaulted().optional_key(),
      field("reflect_daily", &P::reflect_daily,
            " Opt-in to proactive Reflection generation + \"your reflection is ready\" notifications, per\n"
            " cadence. The Reflection page itself is always browsable regardless of these \u2014 they only\n"
            " drive background reports. Off by default (opt-in). Gated by `push_enabled` like the other\n"
            " nudges.")
          .defaulted().optional_key(),
      field("reflect_weekly", &P::reflect_weekly).defaulted().optional_key(),
      field("reflect_monthly", &P::reflect_monthly).defaulted().optional_key(),
      field("last_reflect_daily_at", &P::last_reflect_daily_at,
            " Debounce anchors (epoch ms) marking the last window a reflection nudge fired for each\n"
            " cadence, so a rolled-over window generates at most once.")
          .defaulted().optional_key(),
      field("last_reflect_weekly_at", &P::last_reflect_weekly_at).defaulted().optional_key(),
      field("last_reflect_monthly_at", &P::last_reflect_monthly_at).defaulted().optional_key());
}

// Test seam: makes the next saves stop at a chosen point, as a crash there would.
namespace prefs_testing {
enum class Interrupt { None, AfterPartialWrite, BeforeRename };
void interrupt_saves(Interrupt at);
}  // namespace prefs_testing

}  // namespace tess::config
