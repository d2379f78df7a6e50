#include <gtest/gtest.h>

#include <fstream>

#include "config/clock.hpp"
#include "config/folders.hpp"
#include "support/temp_dir.hpp"

namespace tess {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

TEST(Folders, DataFolderFollowsXdgAndIsCreatedOnUse) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir / "share").string());
  ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
  auto folders = config::app_folders();
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->data_dir, dir / "share" / "tessarine");
  EXPECT_FALSE(std::filesystem::exists(folders->data_dir));  // resolving creates nothing
  EXPECT_EQ(config::app_data_dir(), folders->data_dir);
  EXPECT_TRUE(std::filesystem::is_directory(folders->data_dir));
  std::filesystem::remove_all(folders->data_dir);
  config::app_data_dir();  // created again at its next use
  EXPECT_TRUE(std::filesystem::is_directory(folders->data_dir));
  EXPECT_EQ(config::log_dir(), folders->data_dir / "logs");
}

TEST(Folders, UnresolvableFoldersFallBackToWorkingDirectory) {
  ScopedEnv data("XDG_DATA_HOME", "relative/is/ignored");
  ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_FALSE(config::app_folders().has_value());
  EXPECT_EQ(config::log_dir(), std::filesystem::path("./logs"));
  TempDir dir;
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(config::app_data_dir(), std::filesystem::path("./.tessarine"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".tessarine"));
  std::filesystem::current_path(cwd);
}

TEST(Folders, DownloadsFromUserDirs) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string());
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(config::app_folders()->downloads, dir / "Downloads");
  std::filesystem::create_directories(dir / "cfg");
  std::ofstream(dir / "cfg" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n";
  EXPECT_EQ(config::app_folders()->downloads, dir / "Telechargements");
  EXPECT_EQ(config::app_folders()->data_dir, dir / ".local/share/tessarine");
}

TEST(Clock, NowIsEpochMillisecondsAndDaysAreUtc) {
  auto a = config::now_ms();
  EXPECT_GT(a, 1'700'000'000'000);
  EXPECT_LE(a, config::now_ms());
  EXPECT_EQ(config::utc_day(0), 0);
  EXPECT_EQ(config::utc_day(config::kMsPerDay - 1), 0);
  EXPECT_EQ(config::utc_day(config::kMsPerDay), 1);
  EXPECT_EQ(config::utc_day(-1), -1);
  config::ManualClock clock(1000);
  clock.advance(config::kMsPerDay);
  EXPECT_EQ(clock.now_ms(), config::kMsPerDay + 1000);
  clock.set(5);  // a clock set back is allowed to go backwards
  EXPECT_EQ(clock.now_ms(), 5);
}

}  // namespace
}  // namespace tess
