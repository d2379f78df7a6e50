/*
 * Takes log records through formatting, filtering, daily files, the background writer and the
 * assembled pipeline, first one stage at a time and then together. A record becomes one JSON line
 * or one console line, a filter decides whether it goes out, and the file is picked from the UTC
 * date of the timestamp handed in. The current sink is shared by the whole process, so the tests
 * that install one keep the previous sink and put it back. File output is flushed before it is
 * read. Tests of dates pass fixed microsecond timestamps, while the pipeline tests run on the real
 * clock and avoid comparing the date.
 */
#include "telemetry/telemetry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "config/folders.hpp"
#include "text/unicode.hpp"
#include "support/temp_dir.hpp"

namespace tess::telemetry {
namespace {

// 2026-12-15T03:04:05.123456Z
constexpr std::int64_t kT = 1'797'303'845'123'456;

// A file that can't be opened gives an empty string, so a missing log shows up as a failed
// comparison and not as an error here.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Fields keep their insertion order after the message, which is written first inside "fields". The
// console form pads the level to five columns, hence the two spaces before WARN, and writes string
// values without quotes.
TEST(LogLine, JsonShapeAndKeyOrder) {
  telemetry::Record r;
  r.time_us = kT;
  r.level = telemetry::Level::Warn;
  r.target = "tessarine_lib::events";
  r.message = "emit auth:changed failed";
  r.fields["error"] = "internal error: closed";
  r.fields["count"] = 3;
  EXPECT_EQ(format_line(r),
            R"({"timestamp":"2026-12-15T03:04:05.123456Z","level":"WARN","fields":{"message":"emit auth:changed failed","error":"internal error: closed","count":3},"target":"tessarine_lib::events"})");
  EXPECT_EQ(format_console(r, false),
            "2026-12-15T03:04:05.123456Z  WARN tessarine_lib::events: emit auth:changed failed error=internal error: closed count=3");
  // The timestamp takes 27 characters and a space follows, so the yellow escape starts at offset
  // 28, before the padded level.
  EXPECT_EQ(format_console(r, true).find("\x1b[33m"), 28u);
}

// A line never runs past its limit, stays one valid JSON object, and cuts texts between
// characters, never inside one.
TEST(LogLine, LongEventsAreCutToTheLimitOnCharacterBoundaries) {
  std::string euros = "x";  // then 3-byte characters: every cut at 1024 or 256 bytes falls inside one
  for (int i = 0; i < 400'000; ++i) euros += "\u20ac";
  struct Case {
    std::string name;
    telemetry::Record record;
  };
  // Builds a record with a fixed time and target; fields are added in the order listed.
  auto with = [](std::string message, std::initializer_list<std::pair<const char*, json::Json>> fields) {
    telemetry::Record r;
    r.time_us = kT;
    r.target = "tessarine_lib::commands";
    r.message = std::move(message);
    for (const auto& [k, v] : fields) r.fields[k] = v;
    return r;
  };
  // Five hundred strings of 100 bytes make over 50,000 bytes in a single field, spread through a
  // nested object, so no one string is to blame for the length.
  json::Json many = json::Json::object();
  for (int i = 0; i < 500; ++i) many["k" + std::to_string(i)] = std::string(100, 'y');
  const std::vector<Case> cases = {
      {"a 32 MiB argument", with("ping invoked", {{"name", std::string(32u << 20, 'a')}})},
      {"multi-byte characters", with("ping invoked", {{"name", euros}})},
      {"control characters that write six times longer", with("x", {{"name", std::string(100'000, '\x01')}})},
      {"a long message", with(std::string(50'000, 'm'), {})},
      {"a large object", with("payload", {{"payload", many}})},
      {"many fields", [&] {
         // Each value here is a small integer, so the line grows through the number of fields
         // alone and shortening texts would not bring it under the limit.
         telemetry::Record r = with("many", {});
         for (int i = 0; i < 2000; ++i) r.fields["f" + std::to_string(i)] = i;
         return r;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = format_line(c.record);
    EXPECT_LE(line.size(), kMaxLineBytes);
    EXPECT_TRUE(text::is_valid_utf8(line));
    auto parsed = json::parse(line);
    // Stops this test when the line doesn't parse, because the checks below dereference the
    // result.
    ASSERT_TRUE(parsed) << line.substr(0, 200);
    // The mark sits among the fields, while the target must survive the cut unchanged.
    EXPECT_EQ((*parsed)["fields"]["truncated"], true);
    EXPECT_EQ((*parsed)["target"], "tessarine_lib::commands");
  }
  // A line within the limit is written whole, without the mark.
  const std::string short_line = format_line(with("ping invoked", {{"name", std::string(1000, 'a')}}));
  // The 1000-byte value must come through unbroken, so this also guards against cutting single
  // values when the whole line fits.
  EXPECT_EQ(short_line.find("truncated"), std::string::npos);
  EXPECT_NE(short_line.find(std::string(1000, 'a')), std::string::npos);
}

// The default limit is 64 bytes of the original text, and the ellipsis comes on top of it.
TEST(LogExcerpt, AShortPrefixEndedWithAnEllipsis) {
  EXPECT_EQ(telemetry::excerpt("short"), "short");
  EXPECT_EQ(telemetry::excerpt(std::string(100, 'a')), std::string(64, 'a') + "\u2026");
  // Never half a character: "\u20ac" is three bytes.
  EXPECT_EQ(telemetry::excerpt("ab\u20ac", 4), "ab\u2026");
  // Two letters and one three-byte character make exactly 5 bytes, so the text fits and gets no
  // ellipsis. With a limit of 4 the cut would land inside the character and moves back to byte 2.
  EXPECT_EQ(telemetry::excerpt("ab\u20ac", 5), "ab\u20ac");
}

// A directive for a target overrides the bare level for that target and the names below it. With
// "warn,tessarine_lib::database=trace", a trace event from the database passes, while an info
// event from events falls back to warn and is dropped. A target without a level lets all its
// levels through and, with no bare level beside it, shuts out other targets.
TEST(LogFilter, Directives) {
  struct Case {
    const char* spec;  // nullptr: variable unset
    telemetry::Level level;
    const char* target;
    bool passes;
  };
  const Case cases[] = {
      {nullptr, telemetry::Level::Debug, "tessarine_lib::telemetry", true},
      {nullptr, telemetry::Level::Debug, "hyper::client", false},
      {nullptr, telemetry::Level::Info, "hyper::client", true},
      {"warn", telemetry::Level::Info, "tessarine_lib", false},
      {"warn,tessarine_lib::database=trace", telemetry::Level::Trace, "tessarine_lib::database", true},
      {"warn,tessarine_lib::database=trace", telemetry::Level::Info, "tessarine_lib::events", false},
      {"info,tessarine_lib=off", telemetry::Level::Error, "tessarine_lib::x", false},
      {"tessarine_lib", telemetry::Level::Trace, "tessarine_lib::x", true},
      {"tessarine_lib", telemetry::Level::Error, "other", false},
      // A bad directive drops the whole value: the default applies.
      {"warn,tessarine_lib=loud", telemetry::Level::Debug, "tessarine_lib::x", true},
      {"warn,tessarine_lib=loud", telemetry::Level::Info, "other", true},
      // Empty: nothing at all.
      {"", telemetry::Level::Error, "tessarine_lib::telemetry", false},
      // Not valid text: the default.
      {"\xff", telemetry::Level::Debug, "tessarine_lib", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec ? c.spec : "(unset)");
    EXPECT_EQ(Filter::from_env_value(c.spec).allows(c.level, c.target), c.passes);
  }
}

TEST(DailyFile, NamedByUtcDateAndRollsAtUtcMidnight) {
  test_support::TempDir dir;
  DailyFile file(dir.path(), "tessarine.log");
  const std::int64_t before_midnight = 1'797'292'799'000'000;  // 2026-12-14T23:59:59Z
  // Two seconds on is 00:00:01 on the 15th, which needs the next day's file.
  const std::int64_t after_midnight = before_midnight + 2'000'000;
  ASSERT_TRUE(file.open(before_midnight));
  file.write("one", before_midnight);
  // No second open is made: the timestamp given to write is what moves the output to the new file.
  file.write("two", after_midnight);
  // Read while the DailyFile is still alive, so a written line must reach the file without waiting
  // for it to close. The newline is added by write.
  EXPECT_EQ(read_file(dir / "tessarine.log.2026-12-14"), "one\n");
  EXPECT_EQ(read_file(dir / "tessarine.log.2026-12-15"), "two\n");
  // A second start on the same day appends.
  DailyFile again(dir.path(), "tessarine.log");
  // The first object still exists here, and opening the same day's file again must not truncate
  // what it wrote.
  ASSERT_TRUE(again.open(after_midnight));
  again.write("three", after_midnight);
  EXPECT_EQ(read_file(dir / "tessarine.log.2026-12-15"), "two\nthree\n");
}

TEST(DailyFile, TheFolderAndTheFilesAreTheOwnersAlone) {
  test_support::TempDir dir;
  const auto logs = dir / "data" / "logs";
  std::filesystem::create_directories(logs);
  const auto earlier = logs / "tessarine.log.2026-12-15";
  // The temporary stream closes at the end of this statement, so the mode is then set on a
  // finished file. Its name carries the date of kT, which makes it the file that open will pick.
  std::ofstream(earlier) << "from an earlier version\n";
  ::chmod(earlier.c_str(), 0644);
  // Gives the permission bits, or -1 when the path can't be read, so a missing path can't match an
  // expected mode.
  auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  DailyFile file(logs, "tessarine.log");
  ASSERT_TRUE(file.open(kT));
  file.write("one", kT);
  // A file that already existed with wider permissions is narrowed too, not just newly created
  // ones.
  EXPECT_EQ(mode(earlier), 0600);
  DailyFile fresh(dir / "new" / "logs", "tessarine.log");
  // With an empty umask nothing is masked off, so the modes checked below come from the code that
  // creates the paths and not from the environment. The umask belongs to the whole process and is
  // put back afterwards.
  const mode_t old = ::umask(0);
  ASSERT_TRUE(fresh.open(kT));
  ::umask(old);
  // The intermediate folder is created as well and needs the same mode as the last one.
  EXPECT_EQ(mode(dir / "new"), 0700);
  EXPECT_EQ(mode(dir / "new" / "logs"), 0700);
  EXPECT_EQ(mode(dir / "new" / "logs" / "tessarine.log.2026-12-15"), 0600);
}

TEST(DailyFile, UnopenableFolderFails) {
  test_support::TempDir dir;
  // A regular file in the folder's place makes opening fail even for root, which a permission bit
  // would not.
  std::ofstream(dir / "not-a-folder") << "x";
  DailyFile file(dir / "not-a-folder", "tessarine.log");
  EXPECT_FALSE(file.open(kT));
}

TEST(AsyncWriter, DropsWhenFullAndNeverBlocks) {
  // The mutex and the vector are declared outside the inner block because the writer's callback
  // uses them by reference and they must outlive it.
  std::mutex gate;
  std::vector<std::string> written;
  gate.lock();  // hold the writer on its first line
  {
    AsyncWriter writer(
        [&](const std::string& line, std::int64_t) {
          std::lock_guard g(gate);
          written.push_back(line);
        },
        2);
    int accepted = 0;
    // The callback is stuck on the gate during this loop, so a push that waited for room would
    // hang the test. The sum is 2 or 3, depending on whether the writer has already taken the
    // first line out of the queue.
    for (int i = 0; i < 10; ++i) accepted += writer.push(std::to_string(i), 0) ? 1 : 0;
    EXPECT_LE(accepted, 3);  // one in the writer's hands, two queued
    // Ten pushes less at most three accepted leaves at least seven dropped.
    EXPECT_GE(writer.dropped(), 7u);
    // The gate must open before the flush, which would otherwise wait for a callback that can't
    // proceed.
    gate.unlock();
    writer.flush();
  }
  // Read without the lock, since the writer is gone by now. The first push met an empty queue, so
  // "0" was accepted whatever happened to the later ones.
  EXPECT_EQ(written.front(), "0");
}

TEST(Pipeline, FiltersFormatsAndWritesToTodaysFile) {
  test_support::TempDir dir;
  PipelineSink::Options o;
  o.filter = Filter::from_env_value(nullptr);
  o.dir = dir.path();
  auto sink = PipelineSink::create(std::move(o));
  ASSERT_TRUE(sink);
  // Returns the sink that was current, so that it can be restored.
  auto previous = telemetry::install(*sink);
  telemetry::debug("tessarine_lib::telemetry", "kept", {{"path", "/x"}});
  telemetry::debug("other::lib", "dropped");
  // Restored before the flush, so from here on log calls go to the earlier sink and the assertions
  // can't leave this one installed.
  telemetry::install(previous);
  (*sink)->flush();
  std::filesystem::path file;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) file = e.path();
  // Only the prefix is compared, because the date comes from the real clock.
  ASSERT_EQ(file.filename().string().rfind("tessarine.log.", 0), 0u);
  auto text = read_file(file);
  // The expected text starts after the timestamp, which differs on each run.
  EXPECT_NE(text.find(R"("level":"DEBUG","fields":{"message":"kept","path":"/x"},"target":"tessarine_lib::telemetry"})"),
            std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

// The learner's terminal shows INFO of every target by default while the file keeps the
// application's DEBUG lines; TESSARINE_LOG sets both.
TEST(Pipeline, TheTerminalShowsInfoAndUpUnlessTheVariableSaysOtherwise) {
  struct Case {
    const char* variable;
    bool debug_on_terminal, debug_in_file;
  };
  for (const Case& c : {Case{nullptr, false, true}, Case{"debug", true, true}, Case{"warn", false, false}}) {
    SCOPED_TRACE(c.variable ? c.variable : "(unset)");
    test_support::TempDir dir;
    PipelineSink::Options o;
    o.filter = Filter::from_env_value(c.variable);
    // Same variable, different fallback: the second argument counts when the variable is unset. A
    // value such as "debug" gives both filters the same rules.
    o.console = Filter::from_env_value(c.variable, kConsoleDefaultFilter);
    o.dir = dir.path();
    auto sink = PipelineSink::create(std::move(o));
    ASSERT_TRUE(sink);
    auto previous = telemetry::install(*sink);
    ::testing::internal::CaptureStderr();
    telemetry::debug("tessarine_lib::accessibility::engine", "paragraph captured");
    telemetry::info("other::lib", "milestone");
    // Taken without a flush, so the terminal output has to be written during the log call itself,
    // unlike the file output, which is flushed first.
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    telemetry::install(previous);
    (*sink)->flush();
    std::string file;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) file += read_file(e.path());
    EXPECT_EQ(terminal.find("paragraph captured") != std::string::npos, c.debug_on_terminal) << terminal;
    EXPECT_EQ(file.find("paragraph captured") != std::string::npos, c.debug_in_file) << file;
    // The null test comes first because a string_view can't be built from a null pointer. Of the
    // three settings only "warn" hides an info event.
    const bool info_shown = c.variable == nullptr || std::string_view(c.variable) != "warn";
    EXPECT_EQ(terminal.find("milestone") != std::string::npos, info_shown) << terminal;
  }
}

}  // namespace
}  // namespace tess::telemetry

namespace tess::telemetry {
namespace {

TEST(TelemetryInit, WritesTheFirstLineAndRefusesASecondSetUp) {
  test_support::TempDir dir;
  // Both variables point into the temporary folder so that the log folder resolves there and the
  // real user's logs stay untouched.
  test_support::ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  test_support::ScopedEnv state("XDG_STATE_HOME", dir.path().string());
  test_support::ScopedEnv filter(std::string(kFilterVariable), std::nullopt);
  // init replaces the process-wide sink, so the current one is kept for restoring.
  auto before = telemetry::current();
  ASSERT_TRUE(init(config::log_dir()));
  // The refused call must also leave the first sink working, which the cast and the file check
  // below rely on.
  EXPECT_FALSE(init(config::log_dir()));
  auto sink = std::dynamic_pointer_cast<PipelineSink>(telemetry::current());
  ASSERT_NE(sink, nullptr);
  sink->flush();
  telemetry::install(before);
  const auto logs = dir.path() / "tessarine" / "logs";
  std::string text;
  for (auto& e : std::filesystem::directory_iterator(logs)) text += read_file(e.path());
  // The path is pasted into the expected JSON as it is, so this holds as long as the temporary
  // path has no characters that JSON escapes.
  EXPECT_NE(text.find(R"("level":"INFO","fields":{"message":"telemetry: JSON file logger initialized","path":")" +
                      logs.string() + "\"}"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace tess::telemetry
