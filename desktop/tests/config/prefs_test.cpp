#include "config/prefs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "config/temp_data_home.hpp"
#include "support/result_matchers.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

using test_support::TempDataHome;
using test_support::read_fixture;

constexpr const char* kRequiredOnly =
    R"({"quiet_hours_enabled": false, "quiet_hours_start": 22, "quiet_hours_end": 8, "allowed_apps": [],
        "notification_style": "hud")";

std::string with_required(const std::string& extra) {
  std::string s = kRequiredOnly;
  return s + (extra.empty() ? "" : ", " + extra) + "}";
}

// The required keys with `quiet_hours_start` given as `value`.
std::string with_start(const std::string& value, const std::string& extra = "") {
  std::string s = with_required(extra);
  const std::string key = "\"quiet_hours_start\": 22";
  return s.replace(s.find(key), key.size(), "\"quiet_hours_start\": " + value);
}

config::Prefs populated() {
  config::Prefs p;
  p.quiet_hours_enabled = true;
  p.quiet_hours_start = 23;
  p.quiet_hours_end = 7;
  p.allowed_apps = {"code.exe", "notepad.exe"};
  p.tracked_titles = {{"b.exe", "\xC3\x9C" "ber"}, {"a.exe", "Tab\t\"quoted\""}};
  p.allowed_sources = {"https://example.org"};
  p.capture_modes = {{"https://example.org", "region"}};
  p.capture_regions = {{"https://example.org", {0.1f, 0.25f, 0.5f, 1.0f}}};
  p.capture_region_baselines = {{"https://example.org", {1200.0f, 800.5f}}};
  p.overlay_x = 1.0;
  p.overlay_y = 1.0 / 3.0;
  p.last_review_notified_at = -1;
  p.last_reflect_monthly_at = 1765000000000;
  return p;
}

TEST(PrefsFile, SavesTheGoldenFormByteForByte) {
  TempDataHome home;
  ASSERT_TRUE(config::Prefs::save(config::Prefs::defaults()));
  EXPECT_EQ(home.read_prefs(), read_fixture("prefs/defaults.json"));
  ASSERT_TRUE(config::Prefs::save(populated()));
  EXPECT_EQ(home.read_prefs(), read_fixture("prefs/populated.json"));
  EXPECT_EQ(config::Prefs::load(), populated());  // and it reads back to the same record
}

struct LoadCase {
  const char* name;
  std::string text;
  std::function<bool(const config::Prefs&)> holds;  // empty: the load must give the defaults
};

TEST(PrefsFile, LoadingRules) {
  const std::vector<LoadCase> cases = {
      {"empty object lacks required keys", "{}", {}},
      {"missing notification_style",
       R"({"quiet_hours_enabled": false, "quiet_hours_start": 22, "quiet_hours_end": 8, "allowed_apps": []})", {}},
      {"required keys only: schema reads as 0", with_required(""),
       [](const config::Prefs& p) {
         config::Prefs expected;
         expected.capture_region_schema = 0;
         return p == expected;
       }},
      {"hour 24 is accepted unclamped", with_start("24", R"("flashcard_count": 40)"),
       [](const config::Prefs& p) { return p.quiet_hours_start == 24 && p.flashcard_count == 40; }},
      {"negative hour", with_start("-1"), {}},
      {"hour 256", with_start("256"), {}},
      {"hour as text", with_start("\"22\""), {}},
      {"hour as fraction", with_start("22.5"), {}},
      {"wrong type for a defaulted key", with_required(R"("tracking_overlay": "yes")"), {}},
      {"null for a non-optional key", with_required(R"("blocked_apps": null)"), {}},
      {"null overlay_x is none", with_required(R"("overlay_x": null, "overlay_y": 0.5)"),
       [](const config::Prefs& p) { return !p.overlay_x && p.overlay_y == 0.5; }},
      {"integer overlay_x reads as a float", with_required(R"("overlay_x": 1)"),
       [](const config::Prefs& p) { return p.overlay_x == 1.0; }},
      {"unknown keys are skipped", with_required(R"("from_a_newer_version": {"deep": [1, 2, {"x": null}]})"),
       [](const config::Prefs& p) { return p.notification_style == "hud"; }},
      {"a key given twice", with_required(R"("tracking_mode": "all", "tracking_mode": "none")"), {}},
      {"byte-order mark", "\xEF\xBB\xBF" + with_required(""), {}},
      {"trailing text after the object", with_required("") + " {}", {}},
      {"white space around the object", "\n\t " + with_required(R"("tracking_mode": "all")") + "\n ",
       [](const config::Prefs& p) { return p.tracking_mode == "all"; }},
      {"an array instead of an object", "[]", {}},
      {"region values must be numbers", with_required(R"("capture_regions": {"k": ["0.1"]})"), {}},
      {"region maps hold arrays", with_required(R"("capture_regions": {"k": 0.1})"), {}},
      {"region lists of any length", with_required(R"("capture_regions": {"k": [1, 2, 3]})"),
       [](const config::Prefs& p) { return p.capture_regions.at("k") == std::vector<float>{1, 2, 3}; }},
      {"negative anchor for an unsigned count", with_required(R"("flashcard_count": -5)"), {}},
      {"invalid UTF-8", with_required("\"tracking_mode\": \"a\xFF\""), {}},
      {"not JSON at all", "prefs", {}},
  };
  for (const auto& c : cases) {
    TempDataHome home;
    home.write_prefs(c.text);
    const config::Prefs p = config::Prefs::load();
    if (c.holds) EXPECT_TRUE(c.holds(p)) << c.name;
    else EXPECT_EQ(p, config::Prefs::defaults()) << c.name;
    EXPECT_EQ(home.read_prefs(), c.text) << c.name << ": loading must not write";
  }
}

TEST(PrefsFile, MissingFileLoadsDefaultsAndMapsAreWrittenInKeyOrder) {
  TempDataHome home;
  EXPECT_EQ(config::Prefs::load(), config::Prefs::defaults());
  EXPECT_FALSE(std::filesystem::exists(home.prefs_path()));

  home.write_prefs(with_required(R"("source_labels": {"b": "2", "a": "1"}, "unknown": 1)"));
  ASSERT_TRUE(config::Prefs::save(config::Prefs::load()));
  const std::string text = *home.read_prefs();
  EXPECT_LT(text.find("\"a\": \"1\""), text.find("\"b\": \"2\""));
  EXPECT_EQ(text.find("unknown"), std::string::npos);
}

TEST(PrefsFile, NonFiniteRegionValuesNeverMakeTheFileInvalid) {
  TempDataHome home;
  config::Prefs p;
  p.capture_regions = {{"bad", {std::numeric_limits<float>::infinity(), 0, 1, 1}}, {"good", {0, 0, 1, 1}}};
  p.capture_region_baselines = {{"bad", {std::numeric_limits<float>::quiet_NaN(), 1}}};
  p.overlay_x = std::numeric_limits<double>::infinity();
  p.tracking_mode = "all";
  ASSERT_TRUE(config::Prefs::save(p));
  const config::Prefs back = config::Prefs::load();
  EXPECT_EQ(back.tracking_mode, "all");  // loaded, not the defaults
  EXPECT_EQ(back.capture_regions.size(), 1u);
  EXPECT_TRUE(back.capture_regions.contains("good"));
  EXPECT_TRUE(back.capture_region_baselines.empty());
  EXPECT_FALSE(back.overlay_x);

  // A value beyond the 32-bit range reads as infinity, and is then dropped the same way.
  home.write_prefs(with_required(R"("capture_regions": {"huge": [1e300, 0, 1, 1]}, "tracking_mode": "all")"));
  ASSERT_TRUE(config::Prefs::save(config::Prefs::load()));
  EXPECT_EQ(config::Prefs::load().tracking_mode, "all");
}

TEST(PrefsStartup, FirstStartWritesEveryKey) {
  TempDataHome home;
  telemetry::ScopedCapture logs;
  EXPECT_EQ(config::Prefs::startup(), config::Prefs::defaults());
  EXPECT_EQ(home.read_prefs(), read_fixture("prefs/defaults.json"));
  EXPECT_TRUE(logs.records().empty());
}

TEST(PrefsStartup, RegionSchemaMigration) {
  struct Case {
    const char* name;
    std::string file;
    bool logs_info;
  };
  const std::vector<Case> cases = {
      {"no schema key and no regions", with_required(""), false},
      {"schema 1 with a region",
       with_required(R"("capture_region_schema": 1, "capture_regions": {"k": [0, 0, 1, 1]},
                        "capture_region_baselines": {"k": [10, 10]})"),
       true},
      {"schema 3 counts as old", with_required(R"("capture_region_schema": 3, "capture_regions": {"k": [0, 0, 1, 1]})"),
       true},
      {"schema 2 keeps its regions", with_required(R"("capture_region_schema": 2, "capture_regions": {"k": [0, 0, 1, 1]})"),
       false},
  };
  for (const auto& c : cases) {
    TempDataHome home;
    home.write_prefs(c.file);
    telemetry::ScopedCapture logs;
    const config::Prefs p = config::Prefs::startup();
    EXPECT_EQ(p.capture_region_schema, 2u) << c.name;
    EXPECT_EQ(p.capture_regions.empty(), c.logs_info || c.file.find("capture_regions") == std::string::npos) << c.name;
    EXPECT_EQ(logs.contains(telemetry::Level::Info,
                            "capture regions were drawn against an older coordinate space and have been cleared; "
                            "they will be asked for again"),
              c.logs_info)
        << c.name;
    EXPECT_EQ(config::Prefs::load(), p) << c.name << ": the migrated record is saved";
  }
}

TEST(PrefsStartup, AnInvalidFileIsKeptAsideBeforeDefaultsAreWritten) {
  TempDataHome home;
  const std::string bad = with_required(R"("allowed_sources": ["https://example.org"], "quiet_hours_end": 300)");
  home.write_prefs(bad);
  telemetry::ScopedCapture logs;
  EXPECT_EQ(config::Prefs::startup(), config::Prefs::defaults());
  EXPECT_EQ(home.read(home.data_dir() / "prefs.json.invalid"), bad);
  EXPECT_EQ(home.read_prefs(), read_fixture("prefs/defaults.json"));
  auto warned = logs.find("prefs.json does not load; kept it as prefs.json.invalid and started from defaults");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, telemetry::Level::Warn);
  EXPECT_TRUE(warned[0].fields.contains("error"));
}

TEST(PrefsStartup, SaveFailureIsLoggedAndStartUpGoesOn) {
  TempDataHome home;
  // A folder where the temporary file goes makes every save fail.
  std::filesystem::create_directories(home.data_dir() / "prefs.json.tmp" / "in-the-way");
  telemetry::ScopedCapture logs;
  config::Prefs::startup();
  EXPECT_TRUE(logs.contains(telemetry::Level::Warn, "could not persist migrated prefs"));
}

TEST(PrefsSave, ACrashMidSaveLeavesThePreviousFile) {
  for (auto at : {config::prefs_testing::Interrupt::AfterPartialWrite, config::prefs_testing::Interrupt::BeforeRename}) {
    TempDataHome home;
    config::Prefs before = populated();
    ASSERT_TRUE(config::Prefs::save(before));
    const auto bytes = home.read_prefs();

    config::prefs_testing::interrupt_saves(at);
    config::Prefs after = before;
    after.allowed_apps.push_back("zed.exe");
    EXPECT_FALSE(config::Prefs::save(after));
    config::prefs_testing::interrupt_saves(config::prefs_testing::Interrupt::None);

    EXPECT_EQ(home.read_prefs(), bytes);
    EXPECT_EQ(config::Prefs::load(), before);  // never the defaults
    ASSERT_TRUE(config::Prefs::save(after));    // the leftover temporary file is no obstacle
    EXPECT_EQ(config::Prefs::load(), after);
  }
}

TEST(PrefsUpdate, FailuresAndRefusals) {
  TempDataHome home;
  ASSERT_TRUE(config::Prefs::save(populated()));
  const auto bytes = home.read_prefs();

  auto refused = config::Prefs::update([](config::Prefs& p) -> Status {
    p.allowed_apps.clear();
    return invalid_input("no");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::invalid_input("no"));
  EXPECT_EQ(home.read_prefs(), bytes);

  std::filesystem::create_directories(home.data_dir() / "prefs.json.tmp" / "in-the-way");
  bool saved_hook = false;
  auto failed = config::Prefs::update([](config::Prefs&) -> Status { return {}; }, [&](const config::Prefs&) { saved_hook = true; });
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed, ErrorIs(ErrorKind::Internal));
  EXPECT_FALSE(saved_hook);
}

TEST(PrefsUpdate, AnInvalidFileIsKeptAsideBeforeAChangeOverwritesIt) {
  TempDataHome home;
  const std::string bad = with_required(R"("allowed_apps": "not a list")");
  home.write_prefs(bad);
  telemetry::ScopedCapture logs;
  auto r = config::Prefs::update([](config::Prefs& p) -> Status {
    p.blocked_apps.push_back("x.exe");
    return {};
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(home.read(home.data_dir() / "prefs.json.invalid"), bad);
  EXPECT_EQ(config::Prefs::load().blocked_apps, std::vector<std::string>{"x.exe"});
}

TEST(PrefsUpdate, ConcurrentCyclesLoseNoUpdate) {
  TempDataHome home;
  ASSERT_TRUE(config::Prefs::save(config::Prefs::defaults()));
  constexpr int kPerThread = 100;
  auto worker = [](int thread) {
    for (int i = 0; i < kPerThread; ++i) {
      auto r = config::Prefs::update([&](config::Prefs& p) -> Status {
        p.last_review_notified_at += 1;
        p.allowed_apps.push_back("t" + std::to_string(thread) + "-" + std::to_string(i));
        return {};
      });
      ASSERT_TRUE(r);
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  const config::Prefs p = config::Prefs::load();
  EXPECT_EQ(p.last_review_notified_at, 2 * kPerThread);
  EXPECT_EQ(p.allowed_apps.size(), 2u * kPerThread);
}

// Pushes the file's modification time into the past, as a file not touched for a while.
void age(const std::filesystem::path& file) {
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(1));
}

TEST(PrefsLoad, AReadCopyNeverOutlivesAChangeOfTheFile) {
  TempDataHome home;
  home.write_prefs(with_required(R"("tracking_mode": "all")"));
  age(home.prefs_path());
  ASSERT_EQ(config::Prefs::load().tracking_mode, "all");
  ASSERT_EQ(config::Prefs::load().tracking_mode, "all");

  // Our own save, at once and after the new file aged.
  ASSERT_TRUE(config::Prefs::update([](config::Prefs& p) -> Status {
    p.tracking_mode = "none";
    return {};
  }));
  EXPECT_EQ(config::Prefs::load().tracking_mode, "none");
  age(home.prefs_path());
  EXPECT_EQ(config::Prefs::load().tracking_mode, "none");
  ASSERT_TRUE(config::Prefs::save(populated()));
  EXPECT_EQ(config::Prefs::load(), populated());

  // Edits by someone else: in place, and a new file put over it.
  age(home.prefs_path());
  ASSERT_EQ(config::Prefs::load(), populated());
  home.write_prefs(with_required(R"("tracking_mode": "ask")"));
  EXPECT_EQ(config::Prefs::load().tracking_mode, "ask");
  age(home.prefs_path());
  EXPECT_EQ(config::Prefs::load().tracking_mode, "ask");
  const auto replacement = home.data_dir() / "replacement.json";
  std::ofstream(replacement, std::ios::binary) << with_required(R"("tracking_mode": "abc")");
  std::filesystem::last_write_time(replacement, std::filesystem::last_write_time(home.prefs_path()));
  std::filesystem::rename(replacement, home.prefs_path());
  EXPECT_EQ(config::Prefs::load().tracking_mode, "abc");
  std::filesystem::remove(home.prefs_path());
  EXPECT_EQ(config::Prefs::load(), config::Prefs::defaults());
}

TEST(PrefsLoad, TextsTooLongToBeRealAreNamed) {
  config::Prefs p;
  EXPECT_TRUE(p.check_text_sizes());
  p.allowed_apps = {std::string(config::kMaxAppNameBytes, 'a')};
  p.source_labels = {{"https://example.org", std::string(config::kMaxTitleBytes, 't')}};
  EXPECT_TRUE(p.check_text_sizes());
  p.source_labels.begin()->second += "t";
  EXPECT_EQ(p.check_text_sizes().error(),
            AppError::invalid_input("source_labels is too long (at most " + std::to_string(config::kMaxTitleBytes) +
                                    " bytes)"));
  p.source_labels.clear();
  p.capture_regions = {{std::string(config::kMaxAddressBytes + 1, 'k'), {0, 0, 1, 1}}};
  EXPECT_EQ(p.check_text_sizes().error().text().rfind("capture_regions is too long", 0), 0u);
}

TEST(PrefsRegions, RegionFor) {
  config::Prefs p;
  p.capture_mode_default = "region";
  p.capture_regions = {{"ok", {0.1f, 0.2f, 0.5f, 0.5f}}, {"flat", {0.1f, 0.2f, 0.0f, 0.5f}},
                       {"short", {0.1f, 0.2f, 0.5f}}, {"nobase", {0.1f, 0.2f, 0.5f, 0.5f}}};
  p.capture_region_baselines = {{"ok", {}}, {"flat", {1, 1}}, {"short", {1, 1}}};
  p.capture_modes = {{"every", "everything"}, {"autokey", "auto"}, {"caps", "Region"}};
  using K = config::CaptureSetting::Kind;
  EXPECT_EQ(p.region_for("ok"), (config::CaptureSetting{K::Region, {0.1f, 0.2f, 0.5f, 0.5f}}));
  for (const char* key : {"flat", "short", "nobase", "autokey", "caps", "unknown"})
    EXPECT_EQ(p.region_for(key).kind, K::Auto) << key;
  EXPECT_EQ(p.region_for("every").kind, K::Everything);
}

}  // namespace
}  // namespace tess
