#pragma once
// The media capture in flight: the one capture slot shared by the reading engine, the media
// commands and the capture's own tasks, and the operations that start a capture, stop it, publish
// and emit its state and finish its reading session.
//
// At most one capture exists at a time. The slot lock is held only to read or replace the slot's
// content: never across a database call, an emission, a task abort or a session finish.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/http.hpp"
#include "database/database.hpp"
#include "events/event_bus.hpp"
#include "media/capture_state.hpp"
#include "media/stt/model.hpp"
#include "text/media_detect.hpp"

namespace tess::media::pipeline {

inline constexpr std::string_view kLogTarget = "tessarine_lib::media::pipeline";

using MonotonicTime = std::chrono::steady_clock::time_point;

// The two flags a capture shares with its task and watchers: `stop` (the capture must end) and
// `finished` (its session has been finished; tested and set in one exchange).
struct CaptureFlags {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

// The running capture task, as the slot knows it. Aborting ends the task at its next wait.
class CaptureTask {
 public:
  virtual ~CaptureTask() = default;
  virtual void abort() = 0;
};

// The content of the slot.
struct ActiveCapture {
  std::string key;  // text::source_key of the source
  text::MediaSource source;
  MediaCaptureState state;  // as last published
  MonotonicTime last_seen;
  CaptureFlags flags;
  std::shared_ptr<CaptureTask> task;  // empty once the capture has ended (a finished capture)
};

class MediaCaptureSlot;
using SlotHandle = std::shared_ptr<MediaCaptureSlot>;

// Spawns the capture task of a new capture (slot, a copy of its state, its source, its flags)
// and answers the task's handle; none when no task could be started.
using TaskLauncher =
    std::function<std::shared_ptr<CaptureTask>(SlotHandle, MediaCaptureState, text::MediaSource, CaptureFlags)>;

// The managed media state: one for the whole run.
class MediaCaptureSlot : public std::enable_shared_from_this<MediaCaptureSlot> {
 public:
  struct Options {
    std::shared_ptr<const net::HttpClient> http;  // for caption requests
    TaskLauncher launch;                          // none: captures run no task
    std::function<MonotonicTime()> now;           // none: the steady clock
    // Whether captures can transcribe audio at all; none: whether the speech engine is part of
    // this build. Without it no capture offers listening along and nothing downloads a model.
    std::optional<bool> can_transcribe;
  };
  // `bus` must outlive the slot.
  static SlotHandle create(events::EventBus& bus, database::Database db, Options options = {});

  events::EventBus& bus() const { return *bus_; }
  const database::Database& db() const { return db_; }
  const std::shared_ptr<const net::HttpClient>& http() const { return http_; }
  MonotonicTime now() const { return now_ ? now_() : std::chrono::steady_clock::now(); }
  bool can_transcribe() const { return can_transcribe_; }

  // Runs `fn(std::optional<ActiveCapture>&)` under the slot lock. `fn` must not block, emit or
  // touch the slot again.
  template <class F>
  decltype(auto) with_lock(F&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(active_);
  }

  // A copy of the slot's state (a finished, kept capture included), or none for an empty slot.
  std::optional<MediaCaptureState> state();
  // The source of the capture in the slot, if any.
  std::optional<text::MediaSource> source();
  // Re-stamps the capture's last-seen instant when the slot holds `key`; true when it does.
  bool touch(std::string_view key);

  // Spawns the task of a new capture (the launcher given at creation).
  std::shared_ptr<CaptureTask> launch(MediaCaptureState state, text::MediaSource source, CaptureFlags flags);

 private:
  MediaCaptureSlot(events::EventBus& bus, database::Database db, Options options);

  events::EventBus* bus_;
  database::Database db_;
  std::shared_ptr<const net::HttpClient> http_;
  TaskLauncher launch_;
  std::function<MonotonicTime()> now_;
  bool can_transcribe_;
  std::mutex mutex_;
  std::optional<ActiveCapture> active_;
};

// The HTTP client of the caption requests: the backend client's user agent and time-outs, or the
// library's defaults when that cannot be built (none only when no client can be built at all);
// either connects to public addresses only.
std::shared_ptr<const net::HttpClient> caption_http_client();

// Starts capturing `source` unless the slot already holds it (running or kept). Otherwise stops
// what the slot holds, finds or creates the material for the source key, opens a session, emits
// the "detected" state, spawns the task and stores the capture. Failures are logged.
void start_capture(MediaCaptureSlot& slot, const text::MediaSource& source);

// Takes the capture out of the slot, stops and aborts it, finishes its session and emits its
// final state. keep: puts it back as a finished capture, so the same media is not started again.
void stop_capture(MediaCaptureSlot& slot, bool keep);

// Replaces the slot's state when the slot holds this state's session; never emits.
void publish_state(MediaCaptureSlot& slot, const MediaCaptureState& state);

// "media:capture-state" to every window; a failure is logged at WARN.
void emit_state(events::EventBus& bus, const MediaCaptureState& state);

// Closes the session once (the finished flag) and offers recall when chunks were stored; never
// fails.
void finish_session(events::EventBus& bus, const database::Database& db, const MediaCaptureState& state,
                    std::atomic<bool>& finished);

// The state of a new capture: session, material and source fields, "detected", the rest empty.
MediaCaptureState new_capture_state(std::string session_id, std::string material_id, const text::MediaSource& source);

}  // namespace tess::media::pipeline
