#pragma once
// Structured logging: a level, a target (module path), a message and named fields.
// Events go to one process-wide sink; with none installed they are dropped.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict.hpp"

namespace tess::telemetry {

enum class Level { Trace = 0, Debug, Info, Warn, Error };

std::string_view level_name(Level level);  // "TRACE" ... "ERROR"

struct Field {
  std::string_view key;
  json::Json value;
};

struct Record {
  std::int64_t time_us = 0;  // wall clock, epoch microseconds
  Level level = Level::Info;
  std::string target;
  std::string message;
  json::Json fields = json::Json::object();  // named fields in the order given
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void write(Record record) = 0;
};

// The start of a text for a log field: at most `max_bytes` bytes, cut on a character boundary and
// ended with "\u2026" when something was cut. Arguments from the pages are logged only this way.
std::string excerpt(std::string_view text, std::size_t max_bytes = 64);

// Installs the process-wide sink and returns the one it replaces.
std::shared_ptr<Sink> install(std::shared_ptr<Sink> sink);
std::shared_ptr<Sink> current();

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Error, target, message, fields);
}

// Collects every event while alive (tests assert on messages and fields); restores the previous
// sink when it goes.
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<Record> records() const;
  // The records with this message (any level when level is not given).
  std::vector<Record> find(std::string_view message) const;
  bool contains(Level level, std::string_view message) const;
  void clear();

 private:
  class Collector;
  std::shared_ptr<Collector> collector_;
  std::shared_ptr<Sink> previous_;
};

}  // namespace tess::telemetry
