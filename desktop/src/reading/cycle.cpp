#include "reading/cycle.hpp"

#include <algorithm>
#include <utility>

#include "capture/accessibility/policy.hpp"
#include "database/abandoned_sessions.hpp"
#include "database/sessions.hpp"
#include "events/session_ended.hpp"
#include "text/media_detect.hpp"
#include "text/source_key.hpp"
#include "telemetry/log.hpp"
#include "text/unicode.hpp"

namespace tess::reading {

// The slots, reached by the cycle functions of this file only.
struct CycleAccess {
  static auto& current(EngineState& s) { return s.current_; }
  static auto& pending(EngineState& s) { return s.pending_; }
  static auto& session(EngineState& s) { return s.session_; }
  static std::mutex& current_mutex(EngineState& s) { return s.current_mutex_; }
  static std::mutex& pending_mutex(EngineState& s) { return s.pending_mutex_; }
  static std::mutex& session_mutex(EngineState& s) { return s.session_mutex_; }
};

std::optional<WindowInfo> EngineState::current_window() const {
  std::lock_guard lock(current_mutex_);
  return current_;
}

std::optional<PendingWindow> EngineState::pending_window() const {
  std::lock_guard lock(pending_mutex_);
  return pending_;
}

std::optional<ActiveSession> EngineState::active_session() const {
  std::lock_guard lock(session_mutex_);
  return session_;
}

namespace {

using A = CycleAccess;

Monotonic::time_point now_of(const CycleContext& c) { return c.now ? c.now() : Monotonic::now(); }
const config::Clock& clock_of(const CycleContext& c) { return c.clock != nullptr ? *c.clock : config::system_clock(); }

// Whether `wait` (in whole seconds) has passed from `since` to `now`.
bool settled(Monotonic::time_point since, Monotonic::time_point now, std::chrono::seconds wait = kSettle) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - since) >= wait;
}

void emit_window(events::EventBus& bus, std::string_view name, const WindowInfo& w, std::string_view warn_text) {
  if (auto sent = events::try_emit(bus, name, json::to_json(w)); !sent)
    telemetry::warn(kLogTarget, warn_text, {{"error", sent.error().fmt()}});
}

// The learner is asked about `w`: the question is on record before the pages hear it, so that
// an answer, however quick, finds it.
void ask_about(CycleContext& c, const WindowInfo& w) {
  c.capture.consent_prompts().asked(w);
  emit_window(c.bus, "reading:tracking-request", w, "failed to emit tracking-request");
}

// The pages are told that `w` is being tracked (its card offers to stop).
void report_tracking(CycleContext& c, const WindowInfo& w, std::string_view warn_text) {
  c.capture.consent_prompts().tracking(w);
  emit_window(c.bus, "reading:tracking-active", w, warn_text);
}

// `w` starts waiting now.
PendingWindow waiting(const CycleContext& c, const WindowInfo& w, Monotonic::time_point now, bool prompted = false) {
  PendingWindow p{w, now, prompted};
  p.since_ms = clock_of(c).now_ms();
  return p;
}

// Puts `w` in the pending slot unless it already waits there (then its `since` is kept).
void wait_on(CycleContext& c, const WindowInfo& w, Monotonic::time_point now) {
  std::lock_guard lock(A::pending_mutex(c.state));
  auto& pending = A::pending(c.state);
  if (!pending || pending->window != w) pending = waiting(c, w, now);
}

// Keeps what a settling window shows, each paragraph once, within the bounds.
void keep_read(PendingWindow& pending, const std::vector<std::string>& paragraphs) {
  for (const auto& p : paragraphs) {
    if (pending.read.size() >= kSettleParagraphs || pending.read_bytes + p.size() > kSettleBytes) return;
    if (std::find(pending.read.begin(), pending.read.end(), p) != pending.read.end()) continue;
    pending.read.push_back(p);
    pending.read_bytes += p.size();
  }
}

// Asks about `w` once it has waited `wait` in the pending slot (which it enters at its first
// cycle); asked once while it stays the same window or, `by_key`, the same consent target (whose
// title may change meanwhile: the question goes out with the latest one).
void ask_after(CycleContext& c, const WindowInfo& w, Monotonic::time_point now, std::chrono::seconds wait,
               bool by_key = false) {
  bool ask = false;
  {
    std::lock_guard lock(A::pending_mutex(c.state));
    auto& pending = A::pending(c.state);
    const bool same_target = by_key && pending && pending->window.consent && w.consent &&
                             pending->window.consent->key == w.consent->key;
    if (same_target) pending->window = w;
    if (pending && pending->window == w) {
      if (!pending->prompted && settled(pending->since, now, wait)) {
        pending->prompted = true;
        ask = true;
      }
    } else {
      pending = waiting(c, w, now);
    }
  }
  if (ask) ask_about(c, w);
}

// The session of `w`, opening one once the window has waited long enough and shows text. What
// the window showed while it waited is handed back in `settled_read`, to be filed first; the
// session's reading time starts when the window began to wait.
std::optional<ActiveSession> session_step(CycleContext& c, const WindowInfo& w, const reading::SelectedText& selected,
                                          const reading::Harvest& h, Monotonic::time_point now,
                                          std::vector<std::string>& settled_read) {
  const std::string& text = selected.text;
  std::optional<ActiveSession> closing;
  {
    std::lock_guard lock(A::session_mutex(c.state));
    auto& session = A::session(c.state);
    if (session && session->window == w) return session;
    if (session) {
      closing = std::move(session);
      session.reset();
    }
  }
  if (closing) close_session(c, *closing);

  enum class Next { Wait, Open, Blank } next = Next::Wait;
  std::int64_t started_ms = 0;
  {
    std::lock_guard lock(A::pending_mutex(c.state));
    auto& pending = A::pending(c.state);
    if (!pending || pending->window != w) pending = waiting(c, w, now);
    if (settled(pending->since, now)) {
      if (text::is_blank(text)) {
        next = Next::Blank;
        keep_read(*pending, selected.paragraphs);
      } else {
        started_ms = pending->since_ms;
        settled_read = std::move(pending->read);
        pending.reset();
        next = Next::Open;
      }
    } else {
      keep_read(*pending, selected.paragraphs);
    }
  }
  // Said when it starts, then once a minute while the window stays without text.
  if (next == Next::Blank && c.state.blank_said.due(w.consent ? w.consent->key : h.app))
    telemetry::debug(kLogTarget, "approved window has no readable text yet; holding the session open",
               {{"app", h.app}, {"source", loggable_source(h.source_uri)}});
  if (next != Next::Open) return std::nullopt;

  auto opened = open_session(c.db, w, h.source_uri, clock_of(c), started_ms > 0 ? std::optional(started_ms) : std::nullopt);
  if (!opened) return std::nullopt;
  ActiveSession s{std::move(opened->first), std::move(opened->second), w};
  c.state.activity_stamped_ms = clock_of(c).now_ms();
  std::lock_guard lock(A::session_mutex(c.state));
  A::session(c.state) = s;
  return s;
}

// The open session is being read: recorded every few seconds, so that a run that ends without
// closing it still ends it near here rather than at its last new paragraph.
void note_activity(CycleContext& c, const ActiveSession& session) {
  const std::int64_t now = clock_of(c).now_ms();
  if (now - c.state.activity_stamped_ms < kActivityStampMs) return;
  c.state.activity_stamped_ms = now;
  if (auto recorded = database::record_session_activity(c.db, session.session_id, now); !recorded)
    telemetry::warn(kLogTarget, "failed to record reading activity", {{"error", recorded.error().fmt()}});
}

// Empties the session slot; the session it held, if any.
std::optional<ActiveSession> take_session(CycleContext& c) {
  std::lock_guard lock(A::session_mutex(c.state));
  return std::exchange(A::session(c.state), std::nullopt);
}

void drop_pending(CycleContext& c) {
  std::lock_guard lock(A::pending_mutex(c.state));
  A::pending(c.state).reset();
}

}  // namespace

std::string loggable_source(const std::optional<std::string>& source_uri) {
  if (!source_uri) return {};
  const std::string_view uri = text::trim(*source_uri);
  if (!uri.starts_with("file:"))
    if (auto origin = text::source_origin(uri)) return *origin;
  return std::string(uri.substr(0, uri.find_first_of("?#")));
}

void close_session(CycleContext& c, const ActiveSession& session) {
  if (auto ended = database::end_session(c.db, session.session_id, clock_of(c)); !ended)
    telemetry::warn(kLogTarget, "failed to close db session", {{"error", ended.error().fmt()}});
  events::EndedPayload payload{session.session_id, session.window.app, session.window.title, session.window.pid};
  if (auto sent = events::emit_session_ended(c.bus, payload); !sent)
    telemetry::warn(kLogTarget, "failed to emit session-ended", {{"error", sent.error().fmt()}});
}

void end_reading_session(CycleContext& c) {
  c.outline.hide_region_frame();
  if (const auto closing = take_session(c)) close_session(c, *closing);
}

void end_session_at_stop(CycleContext& c) {
  drop_pending(c);
  const auto closing = take_session(c);
  if (!closing) return;
  if (auto ended = database::end_session(c.db, closing->session_id, clock_of(c)); !ended) {
    telemetry::warn(kLogTarget, "failed to close db session", {{"error", ended.error().fmt()}});
    return;
  }
  telemetry::info(kLogTarget, "reading session ended at stop", {{"session_id", closing->session_id}});
}

void drop_pending_and_end(CycleContext& c) {
  drop_pending(c);
  end_reading_session(c);
}

MaterialIdentity material_identity(const WindowInfo& window, const std::optional<std::string>& source_uri) {
  // A browser is told by its whole executable name, never by letters inside another name.
  const std::string by_app = capture::accessibility::is_browser(window.app) ? "web" : "app";
  if (source_uri) {
    const std::string trimmed(text::trim(*source_uri));
    if (!trimmed.empty()) {
      std::string kind = by_app;
      if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) {
        kind = "web";
      } else if (trimmed.starts_with("file://")) {
        kind = "document";
      }
      return {std::move(kind), trimmed, trimmed};
    }
  }
  return {by_app, std::nullopt, window.app + "::" + window.title.value_or("")};
}

std::optional<std::pair<std::string, std::string>> open_session(const database::Database& db, const WindowInfo& window,
                                                               const std::optional<std::string>& source_uri,
                                                               const config::Clock& clock,
                                                               std::optional<std::int64_t> started_ms) {
  auto identity = material_identity(window, source_uri);
  auto material = database::find_or_create_material(db, identity.kind, window.title, identity.source,
                                                    identity.content_key, clock);
  if (!material) {
    telemetry::warn(kLogTarget, "failed to upsert material", {{"error", material.error().fmt()}});
    return std::nullopt;
  }
  // The session starts when the learner began reading, which may be before now.
  const config::ManualClock start(std::min(started_ms.value_or(clock.now_ms()), clock.now_ms()));
  auto session = database::insert_session(db, window.app, window.title, start);
  if (!session) {
    telemetry::warn(kLogTarget, "failed to start db session", {{"error", session.error().fmt()}});
    return std::nullopt;
  }
  return std::make_pair(session->id, material->id);
}

bool stop_media_for(const media::pipeline::SlotHandle& slot, const std::string& key) {
  if (!slot) return false;
  const auto now = slot->now();
  bool held = false, running = false;
  slot->with_lock([&](std::optional<media::pipeline::ActiveCapture>& active) {
    if (active && active->key == key) {
      active->last_seen = now;
      held = true;
      running = active->task != nullptr;
    }
  });
  if (running) media::pipeline::stop_capture(*slot, true);
  return held;
}

void reading_cycle(CycleContext& c, reading::Harvest h, const config::Prefs& prefs) {
  const auto now = now_of(c);
  const reading::SelectedText selected = reading::select_text(c.state.text, h, prefs);

  WindowInfo w{h.app, h.title, static_cast<std::int32_t>(h.pid), h.source_uri,
               capture::accessibility::consent_target(h.app, h.title, h.source_uri)};
  const std::string& key = w.consent->key;

  // The application's own windows are never read, nor remembered as the window in front.
  if (h.own_window || h.pid == c.own_pid) {
    drop_pending_and_end(c);
    return;
  }

  if (h.root)
    c.capture.set_last_read_window(
        {key, h.title ? *h.title : h.app, h.source_uri, h.root->x, h.root->y, h.root->width, h.root->height});

  std::optional<WindowInfo> prev;
  bool changed = false;
  {
    std::lock_guard lock(A::current_mutex(c.state));
    prev = A::current(c.state);
    changed = !prev || *prev != w;
    if (changed) A::current(c.state) = w;
  }
  if (changed) {
    c.state.text.reset_for_new_window();
    emit_window(c.bus, "reading:window-changed", w, "failed to emit window-changed");
  }

  std::optional<text::MediaSource> m;
  if (auto kind = text::classify_url(h.app, h.source_uri))
    m = text::detect_media(*kind, h.app, h.title, h.source_uri, h.pid);
  const std::string media_key = m ? text::source_key(*m) : std::string();

  if (m && !prefs.media_capture) {
    stop_media_for(c.media, media_key);
    drop_pending_and_end(c);
    return;
  }

  // The verdict travels with the harvest, which worked it out before looking into the window.
  const auto verdict = h.verdict ? *h.verdict : c.consent.verdict(h.app, h.title, h.source_uri);
  const bool key_changed = !prev || !prev->consent || prev->consent->key != key;

  if (verdict == capture::accessibility::ConsentVerdict::Block) {
    if (m) stop_media_for(c.media, media_key);
    drop_pending_and_end(c);
    return;
  }

  if (verdict == capture::accessibility::ConsentVerdict::Ask) {
    // A browser window: a browser just started shows its page's address, and then its title, a
    // moment after its window (it registers late and builds the page's tree once asked). The
    // question waits a few seconds on the same page, so that the learner answers for the page
    // and the card names it; a browser that shows no tree at all is asked about by its window.
    if (!m && capture::accessibility::is_browser(h.app)) {
      end_reading_session(c);
      ask_after(c, w, now, kAddressWait, /*by_key=*/true);
      return;
    }
    if (!m) {
      if (changed && key_changed) ask_about(c, w);
      drop_pending_and_end(c);
      return;
    }
    // Media in doubt is asked about once, after the learner stayed on it.
    end_reading_session(c);
    if (stop_media_for(c.media, media_key)) return;
    ask_after(c, w, now, kSettle);
    return;
  }

  // Allowed.
  if (changed && key_changed && !m) report_tracking(c, w, "failed to emit tracking-active");

  if (m) {
    end_reading_session(c);
    if (c.media && c.media->touch(media_key)) return;
    bool start = false;
    {
      std::lock_guard lock(A::pending_mutex(c.state));
      auto& pending = A::pending(c.state);
      if (pending && pending->window == w) {
        if (!settled(pending->since, now)) return;
        pending.reset();
        start = true;
      } else {
        pending = waiting(c, w, now);
      }
    }
    if (start) {
      telemetry::debug(kLogTarget, "media window handed to capture pipeline",
                 {{"app", h.app}, {"kind", m->kind == text::MediaKind::Audio ? "audio" : "video"}});
      if (c.media) media::pipeline::start_capture(*c.media, *m);
    }
    return;
  }

  const capture::RegionSubject subject{h.app, h.title, h.source_uri, h.root};
  if (capture::accessibility::request_region_capture(c.asked_region, c.outline, c.bus, subject, w, prefs)) {
    wait_on(c, w, now);
    return;
  }

  // A region was just drawn for this source: the session opens in this very cycle.
  if (c.capture.take_region_stored(key)) {
    {
      std::lock_guard lock(A::pending_mutex(c.state));
      A::pending(c.state) = waiting(c, w, now - kSettle, true);
    }
    report_tracking(c, w, "failed to confirm capture after a region was drawn");
  }

  std::vector<std::string> settled_read;
  const auto session = session_step(c, w, selected, h, now, settled_read);
  if (!session) return;
  note_activity(c, *session);
  c.outline.update_region_frame(subject, prefs);
  // What the window showed while it settled and shows no more is filed first, in its order.
  std::erase_if(settled_read, [&](const std::string& p) {
    return std::find(selected.paragraphs.begin(), selected.paragraphs.end(), p) != selected.paragraphs.end();
  });
  if (!settled_read.empty()) {
    std::string earlier;
    for (const auto& p : settled_read) (earlier += p) += '\n';
    reading::capture_paragraphs(c.state.text, c.bus, c.db, c.blocking, session->session_id, session->material_id,
                               earlier, settled_read, h, clock_of(c));
  }
  reading::capture_paragraphs(c.state.text, c.bus, c.db, c.blocking, session->session_id, session->material_id,
                             selected.text, selected.paragraphs, h, clock_of(c));
}

}  // namespace tess::reading
