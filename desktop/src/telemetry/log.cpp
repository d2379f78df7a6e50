/*
 * Passes each event from the calling thread to the one process-wide sink, or drops it when none is
 * installed. The sink pointer is the shared state: it is swapped under an exclusive lock and
 * copied under a shared one, and the sink itself runs outside that lock. A capture swaps in its
 * own collector and puts the previous sink back at its end.
 */
#include "telemetry/log.hpp"

#include <chrono>
#include <shared_mutex>

#include "text/unicode.hpp"

namespace tess::telemetry {

namespace {
std::shared_mutex g_sink_mutex;
std::shared_ptr<Sink> g_sink;
}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

std::string excerpt(std::string_view text, std::size_t max_bytes) {
  const std::string_view kept = text::utf8_prefix(text, max_bytes);
  if (kept.size() == text.size()) return std::string(text);
  // The mark comes on top of the cut: 100 ASCII bytes with a limit of 64 give 64 bytes and the
  // ellipsis.
  return std::string(kept) + "\u2026";
}

std::shared_ptr<Sink> install(std::shared_ptr<Sink> sink) {
  std::unique_lock lock(g_sink_mutex);
  // The old sink leaves through the return value, so its destructor cannot run under this lock.
  std::swap(g_sink, sink);
  return sink;
}

std::shared_ptr<Sink> current() {
  std::shared_lock lock(g_sink_mutex);
  return g_sink;
}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  // The copy keeps the sink alive through write() even if another thread replaces it meanwhile.
  auto sink = current();
  if (!sink || !sink->enabled(level, target)) return;
  Record r;
  r.time_us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  r.level = level;
  r.target = std::string(target);
  r.message = std::string(message);
  for (const auto& f : fields) r.fields[std::string(f.key)] = f.value;
  sink->write(std::move(r));
}

class ScopedCapture::Collector final : public Sink {
 public:
  bool enabled(Level, std::string_view) const override { return true; }
  void write(Record record) override {
    std::lock_guard lock(mutex);
    records.push_back(std::move(record));
  }
  mutable std::mutex mutex;
  std::vector<Record> records;
};

ScopedCapture::ScopedCapture() : collector_(std::make_shared<Collector>()) { previous_ = install(collector_); }

// Nested captures must end in reverse order, or a later one reinstalls a collector already
// retired.
ScopedCapture::~ScopedCapture() { install(previous_); }

std::vector<Record> ScopedCapture::records() const {
  std::lock_guard lock(collector_->mutex);
  return collector_->records;
}

std::vector<Record> ScopedCapture::find(std::string_view message) const {
  std::vector<Record> out;
  for (auto& r : records())
    if (r.message == message) out.push_back(r);
  return out;
}

bool ScopedCapture::contains(Level level, std::string_view message) const {
  for (auto& r : records())
    if (r.level == level && r.message == message) return true;
  return false;
}

void ScopedCapture::clear() {
  std::lock_guard lock(collector_->mutex);
  collector_->records.clear();
}

}  // namespace tess::telemetry
