/*
 * Loads, changes and saves one preferences record kept as a JSON file. A load returns the parsed
 * copy while the file's identity still matches it, and otherwise goes through read_file and
 * Prefs::parse; a save goes through render into a temporary file that is renamed over the target.
 * load, save, update and startup take the one mutex and then call the unlocked helpers, which
 * share the parsed copy and rely on that lock. The mutex is not recursive, so a callback given to
 * update must not call any of these four.
 */
#include "config/prefs.hpp"

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <mutex>
#include <system_error>

#include "config/folders.hpp"
#include "config/private_files.hpp"
#include "telemetry/log.hpp"

namespace tess::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "tessarine_lib::prefs";

// Every load, save and load-change-save cycle of prefs.json in this process.
std::mutex& prefs_mutex() {
  static std::mutex m;
  return m;
}

// Atomic because interrupt_saves sets it without taking the preferences mutex.
std::atomic<prefs_testing::Interrupt> g_interrupt{prefs_testing::Interrupt::None};

// ---------------------------------------------------------------------------------------------
// The pretty form of the file

void pad(std::string& out, int indent) { out.append(static_cast<std::size_t>(indent), ' '); }

void put(std::string& out, bool v, int) { out += v ? "true" : "false"; }
void put(std::string& out, std::uint8_t v, int) { out += std::to_string(v); }
void put(std::string& out, std::uint32_t v, int) { out += std::to_string(v); }
void put(std::string& out, std::int64_t v, int) { out += std::to_string(v); }
void put(std::string& out, const std::string& v, int) { out += json::dump(json::Json(v)); }

// to_chars gives the shortest text that reads back as the same float. A whole number gets a
// fraction, so 1 is written as "1.0", while "0.5" and "1e+20" stay as they are. Infinity and NaN
// would come out as words here; the map overload filters them out first.
void put(std::string& out, float v, int) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  out += s;
}

// A NaN or infinite value is written as null, the same text as an absent one.
void put(std::string& out, const std::optional<double>& v, int) {
  if (!v || !std::isfinite(*v)) out += "null";
  else out += json::format_real(*v);
}

// `indent` is the column of the closing bracket, and elements sit two further in: at indent 2 they
// start at column 4. The overloads for the element types must be declared above this template,
// because argument-dependent lookup for standard and built-in types does not search this
// namespace.
template <class T>
void put(std::string& out, const std::vector<T>& v, int indent) {
  if (v.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < v.size(); ++i) {
    pad(out, indent + 2);
    put(out, v[i], indent + 2);
    out += i + 1 < v.size() ? ",\n" : "\n";
  }
  pad(out, indent);
  out += "]";
}

bool all_finite(const std::string&) { return true; }
bool all_finite(const std::vector<float>& v) {
  for (float f : v)
    if (!std::isfinite(f)) return false;
  return true;
}

// Entries whose numbers are not finite cannot be written as JSON numbers; they are left out so
// that the file still loads (such a region could not be used anyway).
template <class V>
void put(std::string& out, const std::map<std::string, V>& m, int indent) {
  // The entries to write are collected first, since the comma after each depends on whether
  // another written one follows. The map's key order is kept, so equal records render to equal
  // text.
  std::vector<const std::pair<const std::string, V>*> entries;
  for (const auto& e : m)
    if (all_finite(e.second)) entries.push_back(&e);
  if (entries.empty()) {
    out += "{}";
    return;
  }
  out += "{\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    pad(out, indent + 2);
    put(out, entries[i]->first, indent + 2);
    out += ": ";
    put(out, entries[i]->second, indent + 2);
    out += i + 1 < entries.size() ? ",\n" : "\n";
  }
  pad(out, indent);
  out += "}";
}

// ---------------------------------------------------------------------------------------------
// Files

std::string os_error_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Missing and Invalid are kept apart because only an Invalid file has to be set aside before a
// save. `prefs` holds the file's record only when the kind is Loaded.
struct LoadOutcome {
  enum class Kind { Missing, Loaded, Invalid } kind = Kind::Missing;
  Prefs prefs;
  std::string reason;  // why an existing file did not load
};

using FileIdentity = Prefs::FileIdentity;

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The last record parsed from the file, guarded by the preferences mutex.
struct ParsedCache {
  fs::path path;
  std::optional<FileIdentity> identity;
  Prefs prefs;
};

ParsedCache& parsed_cache() {
  static ParsedCache cache;
  return cache;
}

// Only the identity is cleared; load_unlocked does not look at the path or record left behind
// without one.
void forget_parsed() { parsed_cache().identity.reset(); }

// Two seconds. A file modified 1.5 s before the check is parsed again on the next load, and one
// modified 3 s before it is kept. A modification time in the future also fails the test.
constexpr std::int64_t kSettledNs = 2'000'000'000;

// The whole file and its identity; the errno of a failed open or read (ENOENT when there is no
// file).
std::expected<std::string, int> read_file(const fs::path& p, FileIdentity* identity = nullptr) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  // The identity comes from the open descriptor, so it describes the file whose bytes are read
  // even if a rename replaces the path meanwhile. It is taken before reading, so a later edit
  // shows up as a mismatch instead of being credited to the older text.
  if (identity != nullptr) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    *identity = identity_of(st);
  }
  std::string data;
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace

std::optional<Prefs::FileIdentity> Prefs::file_identity() {
  struct stat st{};
  // Any failure of stat gives no identity, not just a missing file.
  if (::stat(path().c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

namespace {

LoadOutcome load_unlocked() {
  LoadOutcome out;
  const fs::path path = Prefs::path();
  auto& cache = parsed_cache();
  if (cache.identity) {
    struct stat st{};
    // The path is compared too, because it is worked out from the environment on each call and may
    // name another folder than last time.
    if (cache.path == path && ::stat(path.c_str(), &st) == 0 && identity_of(st) == *cache.identity) {
      out.kind = LoadOutcome::Kind::Loaded;
      out.prefs = cache.prefs;
      return out;
    }
    forget_parsed();
  }
  FileIdentity identity;
  auto text = read_file(path, &identity);
  if (!text) {
    // Only ENOENT counts as missing. Another error, such as a denied read, makes the file Invalid,
    // so update and startup try to set it aside rather than write over it.
    if (text.error() == ENOENT) return out;
    out.kind = LoadOutcome::Kind::Invalid;
    out.reason = os_error_text(text.error());
    return out;
  }
  auto parsed = Prefs::parse(*text);
  if (!parsed) {
    out.kind = LoadOutcome::Kind::Invalid;
    out.reason = parsed.error().message;
    return out;
  }
  out.kind = LoadOutcome::Kind::Loaded;
  out.prefs = std::move(*parsed);
  // A file changed within the file system's timestamp granularity of this read could change
  // again without its identity changing: only an older file is kept.
  struct timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t now_ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  if (identity.mtime_ns < now_ns - kSettledNs) {
    cache.path = path;
    cache.identity = identity;
    cache.prefs = out.prefs;
  }
  return out;
}

// A write may take fewer bytes than asked, so the loop moves on by what was accepted. After a
// false result errno still belongs to the failed write, and write_atomically reports it.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Temporary file beside the target, flushed to disk, then renamed over it: a reader sees the old
// file or the new one, never a part of either.
PrefsSaved write_atomically(const fs::path& target, const std::string& data) {
  // The name is fixed, so two saves at once would write into the same temporary file; the mutex
  // held by the callers keeps them apart. Being in the target's folder lets the rename stay within
  // one file system, which it needs to be a single step.
  const fs::path tmp = fs::path(target).concat(".tmp");
  const auto interrupt = g_interrupt.load();
  // Only the learner may read it: it lists what they read and where.
  int fd = open_private_file(tmp, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return std::unexpected(PrefsIoError{os_error_text(errno)});
  // This stop and the one before the rename leave the temporary file in place, as a crash would;
  // ordinary failures remove it.
  if (interrupt == prefs_testing::Interrupt::AfterPartialWrite) {
    write_all(fd, data.data(), data.size() / 2);
    ::close(fd);
    return std::unexpected(PrefsIoError{"save interrupted"});
  }
  // The data must reach the disk before the rename; otherwise a power loss could leave the new
  // name on a file whose contents were not yet written.
  if (!write_all(fd, data.data(), data.size()) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(PrefsIoError{os_error_text(err)});
  }
  // close can report a delayed write error, so it is checked while the old file is still in place.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(PrefsIoError{os_error_text(err)});
  }
  if (interrupt == prefs_testing::Interrupt::BeforeRename) return std::unexpected(PrefsIoError{"save interrupted"});
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(PrefsIoError{os_error_text(err)});
  }
  // Make the rename itself durable; a failure here leaves a correct file and is not reported.
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

PrefsSaved save_unlocked(const Prefs& prefs) {
  // Dropped before the write, so that after a failed save too the next load reads what is on disk.
  forget_parsed();
  return write_atomically(Prefs::path(), prefs.render());
}

// An existing file that does not load is moved aside before anything overwrites it, so one bad
// value never silently erases the learner's consent lists and regions.
bool keep_invalid_file(const std::string& reason) {
  forget_parsed();
  const fs::path p = Prefs::path();
  const fs::path kept = fs::path(p).concat(".invalid");
  std::error_code ec;
  // The rename replaces a "prefs.json.invalid" left from earlier, so only the latest such file is
  // kept.
  fs::rename(p, kept, ec);
  if (ec) {
    telemetry::warn(kTarget, "prefs.json does not load and could not be set aside; it is left untouched",
              {{"error", reason}, {"rename_error", ec.message()}});
    // False tells the caller not to write: update returns an error and startup skips its save.
    return false;
  }
  telemetry::warn(kTarget, "prefs.json does not load; kept it as prefs.json.invalid and started from defaults",
            {{"error", reason}});
  return true;
}

}  // namespace

namespace prefs_testing {
// The setting stays in force for every later save until it is set back to None.
void interrupt_saves(Interrupt at) { g_interrupt.store(at); }
}  // namespace prefs_testing

fs::path Prefs::path() { return app_data_dir() / "prefs.json"; }

Status check_text_size(std::string_view text, std::string_view argument, std::size_t max) {
  // The limit counts bytes, not characters, and is inclusive: with a maximum of 512, a text of 512
  // bytes passes and one of 513 is refused.
  if (text.size() <= max) return {};
  return invalid_input(std::string(argument) + " is too long (at most " + std::to_string(max) + " bytes)");
}

Status Prefs::check_text_sizes() const {
  const auto each = [](const std::vector<std::string>& list, std::string_view name, std::size_t max) -> Status {
    for (const auto& t : list)
      if (auto ok = check_text_size(t, name, max); !ok) return ok;
    return {};
  };
  const auto keys = [](const auto& map, std::string_view name, std::size_t max) -> Status {
    for (const auto& [k, v] : map)
      if (auto ok = check_text_size(k, name, max); !ok) return ok;
    return {};
  };
  const auto values = [](const std::map<std::string, std::string>& map, std::string_view name,
                         std::size_t max) -> Status {
    for (const auto& [k, v] : map)
      if (auto ok = check_text_size(v, name, max); !ok) return ok;
    return {};
  };
  // The whole list is evaluated before the loop starts, so its order decides only which error is
  // returned. An overlong key in tracked_titles is reported ahead of an overlong title.
  for (Status s : {each(allowed_apps, "allowed_apps", kMaxAppNameBytes),
                   each(blocked_apps, "blocked_apps", kMaxAppNameBytes),
                   keys(tracked_titles, "tracked_titles", kMaxAppNameBytes),
                   values(tracked_titles, "tracked_titles", kMaxTitleBytes),
                   each(allowed_sources, "allowed_sources", kMaxAddressBytes),
                   each(blocked_sources, "blocked_sources", kMaxAddressBytes),
                   keys(source_labels, "source_labels", kMaxAddressBytes),
                   values(source_labels, "source_labels", kMaxTitleBytes),
                   keys(capture_modes, "capture_modes", kMaxAddressBytes),
                   values(capture_modes, "capture_modes", kMaxTitleBytes),
                   keys(capture_regions, "capture_regions", kMaxAddressBytes),
                   keys(capture_region_baselines, "capture_region_baselines", kMaxAddressBytes),
                   check_text_size(capture_mode_default, "capture_mode_default", kMaxTitleBytes),
                   check_text_size(tracking_mode, "tracking_mode", kMaxTitleBytes),
                   check_text_size(notification_style, "notification_style", kMaxTitleBytes),
                   check_text_size(media_stt_model, "media_stt_model", kMaxTitleBytes)}) {
    if (!s) return s;
  }
  return {};
}

json::Decoded<Prefs> Prefs::parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(json::DecodeError{"byte-order mark before the JSON text"});
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  return json::Codec<Prefs>::decode(*doc);
}

// Names and order come from the field spec, and the comma fold visits the fields from left to
// right. A member of a new type needs a put overload above. The text ends at the closing brace,
// without a newline.
std::string Prefs::render() const {
  std::string out = "{\n";
  constexpr auto spec = json::spec_of<Prefs>();
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (!first) out += ",\n";
              first = false;
              out += "  ";
              put(out, std::string(f.name), 2);
              out += ": ";
              put(out, this->*(f.member), 2);
            }(),
            ...);
      },
      spec.fields);
  out += "\n}";
  return out;
}

Prefs Prefs::load() {
  std::lock_guard lock(prefs_mutex());
  auto outcome = load_unlocked();
  // An invalid file gives the defaults here but is left where it is; moving it aside is left to
  // update and startup.
  return outcome.kind == LoadOutcome::Kind::Loaded ? std::move(outcome.prefs) : Prefs::defaults();
}

PrefsSaved Prefs::save(const Prefs& prefs) {
  std::lock_guard lock(prefs_mutex());
  return save_unlocked(prefs);
}

Result<Prefs> Prefs::update(const std::function<Status(Prefs&)>& change,
                            const std::function<void(const Prefs&)>& on_saved) {
  std::lock_guard lock(prefs_mutex());
  auto outcome = load_unlocked();
  if (outcome.kind == LoadOutcome::Kind::Invalid) {
    if (!keep_invalid_file(outcome.reason)) {
      return fail(AppError::internal("prefs.json does not load and could not be set aside: " + outcome.reason));
    }
  }
  Prefs prefs = outcome.kind == LoadOutcome::Kind::Loaded ? std::move(outcome.prefs) : Prefs::defaults();
  // An invalid file has already been moved aside by now, so even if `change` refuses, the next
  // load finds no file and returns the defaults.
  if (auto st = change(prefs); !st) return fail(st.error());
  if (auto saved = save_unlocked(prefs); !saved) return fail(AppError::internal(saved.error().message));
  if (on_saved) on_saved(prefs);
  return prefs;
}

Prefs Prefs::startup() {
  std::lock_guard lock(prefs_mutex());
  auto outcome = load_unlocked();
  bool may_write = true;
  if (outcome.kind == LoadOutcome::Kind::Invalid) may_write = keep_invalid_file(outcome.reason);
  Prefs prefs = outcome.kind == LoadOutcome::Kind::Loaded ? std::move(outcome.prefs) : Prefs::defaults();
  // This can change the schema number and still return false, when no regions were stored; the
  // save below does not depend on the result.
  if (prefs.migrate_capture_regions()) {
    telemetry::info(kTarget,
              "capture regions were drawn against an older coordinate space and have been cleared; they will be "
              "asked for again");
  }
  // The save runs even when nothing was migrated, so a first start creates the file with the
  // defaults. If the invalid file could not be moved, the record is returned in memory only and
  // the file stays as it was.
  if (may_write) {
    if (auto saved = save_unlocked(prefs); !saved) {
      telemetry::warn(kTarget, "could not persist migrated prefs", {{"error", saved.error().message}});
    }
  }
  return prefs;
}

// Any schema other than the current one counts as foreign. A file without the key reads as 0,
// which differs from 2, so its regions and baselines are cleared and the number becomes 2; a
// second call then returns false at once.
bool Prefs::migrate_capture_regions() {
  if (capture_region_schema == kRegionSchema) return false;
  const bool had_regions = !capture_regions.empty();
  capture_regions.clear();
  capture_region_baselines.clear();
  capture_region_schema = kRegionSchema;
  return had_regions;
}

// A mode stored for the key wins over the default mode. The result falls back to Auto whenever a
// region is asked for but no usable one is stored.
CaptureSetting Prefs::region_for(std::string_view key) const {
  const std::string k(key);
  auto mode_it = capture_modes.find(k);
  const std::string& mode = mode_it != capture_modes.end() ? mode_it->second : capture_mode_default;
  if (mode == "region") {
    auto region = capture_regions.find(k);
    // The size is tested before the elements are indexed. A region of 0.1, 0.2, 0.5, 0 has no
    // height and is rejected, and a NaN width or height fails the comparison as well. The baseline
    // only has to exist; its numbers are not looked at.
    if (capture_region_baselines.contains(k) && region != capture_regions.end() && region->second.size() == 4 &&
        region->second[2] > 0 && region->second[3] > 0) {
      CaptureSetting s;
      s.kind = CaptureSetting::Kind::Region;
      for (std::size_t i = 0; i < 4; ++i) s.region[i] = region->second[i];
      return s;
    }
    return {};
  }
  if (mode == "everything") return {CaptureSetting::Kind::Everything, {}};
  // "auto" and any unrecognised mode text end up here.
  return {};
}

}  // namespace tess::config
