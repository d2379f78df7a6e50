/*
 * Filters log records, renders them and writes them as JSON lines to one file per UTC day and, if
 * asked, as text to stderr. init() builds the pipeline and installs it as the process-wide sink.
 * From then on a logging thread checks the filters, prints the console line itself and queues the
 * JSON line; one writer thread takes lines off the queue and appends them to the day's file. The
 * queue, its stop and busy flags and the drop count share one mutex, while the file is opened once
 * before the thread starts and then used by that thread.
 */
#include "telemetry/telemetry.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/unicode.hpp"

namespace tess::telemetry {

namespace {

// -1: "off"; 0..4: a level; nothing: not a level name.
std::optional<int> parse_level(std::string_view s) {
  // Lower-cases only the input, so the names compared with must be lower case already.
  auto eq = [&](std::string_view name) {
    if (s.size() != name.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(s[i])) != name[i]) return false;
    return true;
  };
  static constexpr std::string_view names[] = {"trace", "debug", "info", "warn", "error"};
  for (int i = 0; i < 5; ++i)
    if (eq(names[i])) return i;
  if (eq("off")) return -1;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-')) return false;
  }
  return true;
}

std::string rfc3339(std::int64_t time_us) {
  // Rounds down for times before 1970 too, so the fraction stays positive: -1 gives secs -1 and
  // frac 999999, that is 23:59:59.999999 on the day before the epoch.
  std::int64_t secs = time_us >= 0 ? time_us / 1'000'000 : (time_us - 999'999) / 1'000'000;
  std::int64_t frac = time_us - secs * 1'000'000;
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(frac));
  return buf;
}

std::atomic<bool> g_initialised{false};

}  // namespace

// Reads comma-separated directives: a level, a target, or target=level. One bad piece refuses the
// whole spec, while blank pieces are skipped. In "info,tess::sync=debug" the first has an empty
// target and so matches everything.
std::optional<Filter> Filter::parse(std::string_view spec) {
  Filter f;
  std::size_t start = 0;
  while (start <= spec.size()) {
    std::size_t comma = spec.find(',', start);
    std::string_view piece = spec.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // After the last piece this steps past the end, which is what stops the loop.
    start = comma == std::string_view::npos ? spec.size() + 1 : comma + 1;
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) piece.remove_prefix(1);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.remove_suffix(1);
    if (piece.empty()) continue;
    Directive d;
    auto eqpos = piece.find('=');
    if (eqpos == std::string_view::npos) {
      // Level names are tried first, so a bare "debug" can never name a target.
      if (auto lvl = parse_level(piece)) {
        // "off" leaves the level unset but the directive is still stored, so that it can override
        // a broader one in allows().
        if (*lvl >= 0) d.level = static_cast<telemetry::Level>(*lvl);
      } else if (valid_target(piece)) {
        d.target = std::string(piece);
        d.level = telemetry::Level::Trace;
      } else {
        return std::nullopt;
      }
    } else {
      auto target = piece.substr(0, eqpos);
      auto lvl = parse_level(piece.substr(eqpos + 1));
      if (!valid_target(target) || !lvl) return std::nullopt;
      d.target = std::string(target);
      if (*lvl >= 0) d.level = static_cast<telemetry::Level>(*lvl);
    }
    f.directives_.push_back(std::move(d));
  }
  return f;
}

Filter Filter::from_env_value(const char* value, std::string_view fallback) {
  if (value != nullptr && text::is_valid_utf8(value)) {
    if (auto f = parse(value)) return *f;
  }
  // The fallback must itself parse: an empty optional would be dereferenced here.
  return *parse(fallback);
}

// The longest matching target decides alone, and the later directive wins a tie. With
// "info,tess::sync=off" the target "tess::sync::push" is refused although "info" matches it as
// well. The match is by plain text prefix, so "tess::syncing" falls under the same directive; with
// no match nothing is allowed.
bool Filter::allows(telemetry::Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    bool matches = d.target.empty() || target.starts_with(d.target);
    if (!matches) continue;
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  if (best == nullptr || !best->level) return false;
  return level >= *best->level;
}

std::string utc_date(std::int64_t time_us) { return rfc3339(time_us).substr(0, 10); }

namespace {

std::string render_line(const telemetry::Record& r, const std::string& message, const json::Json& named) {
  json::Json line = json::Json::object();
  line["timestamp"] = rfc3339(r.time_us);
  line["level"] = std::string(telemetry::level_name(r.level));
  json::Json fields = json::Json::object();
  fields["message"] = message;
  for (auto it = named.begin(); it != named.end(); ++it) {
    // A field of this name would otherwise overwrite the event's own message.
    if (it.key() == "message") continue;
    fields[it.key()] = it.value();
  }
  line["fields"] = std::move(fields);
  line["target"] = r.target;
  return json::dump(line);
}

// A field's value with every text in it at most `budget` bytes: texts are cut, a list or an
// object that writes longer becomes the start of its text.
json::Json shortened(const json::Json& value, std::size_t budget) {
  if (value.is_string()) return telemetry::excerpt(value.get_ref<const std::string&>(), budget);
  if (!value.is_object() && !value.is_array()) return value;
  std::string text = json::dump(value);
  // A list or object that fits keeps its JSON type; beyond the budget it turns into a string.
  if (text.size() <= budget) return value;
  return telemetry::excerpt(text, budget);
}

}  // namespace

std::string format_line(const telemetry::Record& r) {
  // Texts far beyond the limit are not written out whole first.
  std::size_t rough = r.message.size();
  for (auto it = r.fields.begin(); it != r.fields.end(); ++it) {
    // Escapes, timestamp and target are not counted, so this only rules out hopeless cases; the
    // size of the rendered line decides.
    rough += it.key().size() + (it.value().is_string() ? it.value().get_ref<const std::string&>().size() : 8);
  }
  std::string line;
  if (rough <= 2 * kMaxLineBytes) {
    line = render_line(r, r.message, r.fields);
    if (line.size() <= kMaxLineBytes) return line;
  }
  // Too long: the texts are cut, harder each round, and the line says so.
  for (std::size_t budget : {kMaxFieldBytes, kMaxFieldBytes / 4, kMaxFieldBytes / 16}) {
    json::Json named = json::Json::object();
    for (auto it = r.fields.begin(); it != r.fields.end(); ++it) named[it.key()] = shortened(it.value(), budget);
    // Replaces a field of the record that has the same name.
    named["truncated"] = true;
    line = render_line(r, telemetry::excerpt(r.message, budget), named);
    if (line.size() <= kMaxLineBytes) return line;
  }
  // Fields beyond counting: the message alone.
  return render_line(r, telemetry::excerpt(r.message, kMaxFieldBytes / 16), json::Json{{"truncated", true}});
}

std::string format_console(const telemetry::Record& r, bool colour) {
  std::string out = rfc3339(r.time_us);
  out += ' ';
  const char* code = "";
  switch (r.level) {
    case telemetry::Level::Trace: code = "\x1b[35m"; break;
    case telemetry::Level::Debug: code = "\x1b[34m"; break;
    case telemetry::Level::Info: code = "\x1b[32m"; break;
    case telemetry::Level::Warn: code = "\x1b[33m"; break;
    case telemetry::Level::Error: code = "\x1b[31m"; break;
  }
  std::string lvl(telemetry::level_name(r.level));
  while (lvl.size() < 5) lvl.insert(lvl.begin(), ' ');
  if (colour) out += code;
  out += lvl;
  if (colour) out += "\x1b[0m";
  out += ' ';
  out += r.target;
  out += ": ";
  out += r.message;
  for (auto it = r.fields.begin(); it != r.fields.end(); ++it) {
    out += ' ';
    out += it.key();
    out += '=';
    out += it.value().is_string() ? it.value().get<std::string>() : json::dump(it.value());
  }
  return out;
}

DailyFile::DailyFile(std::filesystem::path dir, std::string prefix) : dir_(std::move(dir)), prefix_(std::move(prefix)) {}

std::filesystem::path DailyFile::path_for(std::int64_t time_us) const {
  return dir_ / (prefix_ + "." + utc_date(time_us));
}

Status DailyFile::open(std::int64_t time_us) {
  // The log folder and the files in it are the learner's alone: what they read is recorded here.
  std::filesystem::path folder;
  for (const auto& part : dir_) {
    // Creates the folders from the top down: for /a/b it tries /, /a and /a/b. Failures show up
    // when the file is opened below.
    folder /= part;
    ::mkdir(folder.c_str(), 0700);  // an existing folder stays as it is
  }
  date_ = utc_date(time_us);
  out_.close();
  out_.clear();
  // The file is created here because a stream cannot set the mode. The mode counts only at
  // creation, hence the fchmod for a file that exists.
  if (const int fd = ::open(path_for(time_us).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600); fd >= 0) {
    ::fchmod(fd, 0600);  // also a file an earlier version made readable by others
    ::close(fd);
  }
  out_.open(path_for(time_us), std::ios::out | std::ios::app | std::ios::binary);
  if (!out_) return fail(AppError::internal("cannot open log file " + path_for(time_us).string()));
  return {};
}

void DailyFile::write(std::string_view line, std::int64_t time_us) {
  // The record's own time picks the file, not the time of writing: a line stamped just before
  // midnight but written after it still goes to its own day. After a failed open the stream is
  // closed, so the next line tries again.
  if (utc_date(time_us) != date_ || !out_.is_open()) {
    if (!open(time_us)) return;  // the line is lost; logging goes on
  }
  out_ << line << '\n';
  out_.flush();
}

// The thread may enter run() at once, so thread_ has to be declared after every member that run()
// uses.
AsyncWriter::AsyncWriter(WriteFn write, std::size_t capacity)
    : write_(std::move(write)), capacity_(capacity), thread_([this] { run(); }) {}

// Lines still queued are written before the join returns, since run() leaves only once the queue
// is empty.
AsyncWriter::~AsyncWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool AsyncWriter::push(std::string line, std::int64_t time_us) {
  {
    std::lock_guard lock(mutex_);
    // A full queue refuses the new line and keeps the old ones, so a logging thread never waits
    // for the disk. The line being written no longer counts: with capacity 2, one can be in
    // writing and two waiting.
    if (queue_.size() >= capacity_) {
      ++dropped_;
      return false;
    }
    queue_.emplace_back(std::move(line), time_us);
  }
  wake_.notify_one();
  return true;
}

void AsyncWriter::flush() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the last line is taken off before it is written, and busy_
  // covers that gap.
  idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

bool AsyncWriter::flush_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // False means the limit passed first; the lines stay queued and are still written.
  return idle_.wait_for(lock, limit, [&] { return queue_.empty() && !busy_; });
}

std::uint64_t AsyncWriter::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void AsyncWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty() && stopping_) return;
    auto item = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // Writing without the lock lets push() go on during slow disk work. write_ must not throw, as
    // an exception leaving this thread ends the process.
    lock.unlock();
    write_(item.first, item.second);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

PipelineSink::PipelineSink(Options options) : options_(std::move(options)) {}

Result<std::shared_ptr<PipelineSink>> PipelineSink::create(Options options) {
  std::shared_ptr<PipelineSink> sink(new PipelineSink(std::move(options)));
  sink->file_ = std::make_unique<DailyFile>(sink->options_.dir, "tessarine.log");
  auto now_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Opening now reports an unusable folder to the caller, where write() would just lose lines.
  if (auto st = sink->file_->open(now_us); !st) return fail(st.error());
  // The writer holds a plain pointer and still drains its queue while being destroyed, so writer_
  // must go before file_.
  DailyFile* file = sink->file_.get();
  try {
    sink->writer_ = std::make_unique<AsyncWriter>(
        [file](const std::string& line, std::int64_t t) { file->write(line, t); }, sink->options_.capacity);
  } catch (const std::exception& e) {
    return fail(AppError::internal(std::string("cannot start log writer thread: ") + e.what()));
  }
  return sink;
}

bool PipelineSink::enabled(telemetry::Level level, std::string_view target) const {
  return options_.filter.allows(level, target) || (options_.console && options_.console->allows(level, target));
}

void PipelineSink::write(telemetry::Record record) {
  if (options_.console && options_.console->allows(record.level, record.target)) {
    // The newline is added after the cut, so a shortened line still ends properly, and one fwrite
    // keeps the lines of different threads apart.
    std::string line = std::string(text::utf8_prefix(format_console(record, options_.colour), kMaxLineBytes)) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  // Each output asks its own filter again, because enabled() is true when either wants the record.
  if (options_.filter.allows(record.level, record.target)) writer_->push(format_line(record), record.time_us);
}

Status init(const std::filesystem::path& dir) {
  // Taken before anything is built, so only one of two racing calls goes on; a later failure does
  // not give it back.
  if (g_initialised.exchange(true)) return fail(AppError::internal("the log pipeline is already set up"));
  PipelineSink::Options options;
  const char* variable = std::getenv(std::string(kFilterVariable).c_str());
  options.filter = Filter::from_env_value(variable);
  options.dir = dir;
  // File and console read the same variable and differ only in the fallback used when it is unset
  // or does not parse.
  options.console = Filter::from_env_value(variable, kConsoleDefaultFilter);
  options.colour = std::getenv("NO_COLOR") == nullptr;
  auto sink = PipelineSink::create(std::move(options));
  if (!sink) return fail(sink.error());
  // Installed before the first message, so that message already passes through the new pipeline.
  telemetry::install(*sink);
  telemetry::info(kTarget, "telemetry: JSON file logger initialized", {{"path", dir.string()}});
  return {};
}

}  // namespace tess::telemetry
