// One instance per data folder: a second start hands over to the first, a crash leaves nothing
// that blocks the next start, and a holder that does not answer is reported, not waited on for
// ever.

#include "app/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "support/temp_dir.hpp"

namespace tess::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_ / "runtime"; }
  fs::path data() const { return dir_ / "data"; }
  Result<InstanceClaim> claim(std::chrono::milliseconds wait = 20s, const fs::path& data_dir = {}) {
    return claim_instance(folder(), data_dir.empty() ? data() : data_dir, wait);
  }
  // Serves the lock's socket until `done` is ready; counts the requests to show the window.
  static int serve_until(InstanceLock& lock, std::future<Result<InstanceClaim>>& done) {
    int shown = 0;
    while (done.wait_for(0ms) != std::future_status::ready) {
      pollfd p{lock.socket_fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) lock.serve([&] { ++shown; });
    }
    return shown;
  }

  test_support::TempDir dir_;
};

TEST_F(SingleInstanceTest, ASecondStartHandsOverAndTheFirstShowsItsWindow) {
  auto first = claim();
  ASSERT_TRUE(first) << first.error().fmt();
  auto* lock = std::get_if<InstanceLock>(&*first);
  ASSERT_NE(lock, nullptr);
  struct stat st{};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  for (int round = 0; round < 2; ++round) {
    auto second = std::async(std::launch::async, [&] { return claim(); });
    EXPECT_EQ(serve_until(*lock, second), 1) << round;
    auto handed = second.get();
    ASSERT_TRUE(handed) << handed.error().fmt();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*handed)) << round;
  }
}

TEST_F(SingleInstanceTest, WhatACrashLeftBehindDoesNotBlockAStart) {
  // The state a killed instance leaves: its lock file (no longer locked: the system dropped the
  // lock with the process) and its socket file with nobody listening.
  std::optional<fs::path> socket_path;
  {
    auto crashed = claim();
    ASSERT_TRUE(crashed);
  }
  ASSERT_TRUE(fs::exists(folder()));
  for (const auto& entry : fs::directory_iterator(folder())) {
    if (entry.path().extension() == ".lock") socket_path = fs::path(entry.path()).replace_extension(".sock");
  }
  ASSERT_TRUE(socket_path);
  const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path->c_str());
  ASSERT_EQ(::bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(left);
  ASSERT_TRUE(fs::exists(*socket_path));

  auto next = claim(2s);
  ASSERT_TRUE(next) << next.error().fmt();
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(*next));
  // And it answers a later start on the socket it made in place of the stale one.
  auto second = std::async(std::launch::async, [&] { return claim(); });
  EXPECT_EQ(serve_until(std::get<InstanceLock>(*next), second), 1);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second.get().value()));
}

TEST_F(SingleInstanceTest, AStartWhileTheRunningOneEndsWaitsForItsLock) {
  std::optional<InstanceClaim> ending;
  {
    auto claimed = claim();
    ASSERT_TRUE(claimed);
    ending.emplace(std::move(*claimed));
  }
  std::get<InstanceLock>(*ending).stop_listening();
  auto next = std::async(std::launch::async, [&] { return claim(); });
  EXPECT_EQ(next.wait_for(200ms), std::future_status::timeout);  // not handed over: waiting
  ending.reset();  // the program ended
  auto claimed = next.get();
  ASSERT_TRUE(claimed) << claimed.error().fmt();
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(*claimed));
}

TEST_F(SingleInstanceTest, AHolderThatNeverAnswersIsReportedAfterTheWait) {
  auto first = claim();
  ASSERT_TRUE(first);
  auto second = claim(300ms);
  ASSERT_TRUE(second) << second.error().fmt();
  EXPECT_TRUE(std::holds_alternative<NoAnswer>(*second));
}

TEST_F(SingleInstanceTest, EachDataFolderHasItsOwnInstance) {
  auto first = claim();
  auto other = claim(300ms, dir_ / "other-data");
  ASSERT_TRUE(first);
  ASSERT_TRUE(other);
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(*first));
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(*other));
}

TEST_F(SingleInstanceTest, TheFolderIsMadePrivateAndALinkInItsPlaceIsRefused) {
  fs::create_directories(folder());
  ::chmod(folder().c_str(), 0755);
  {
    auto claimed = claim();
    ASSERT_TRUE(claimed) << claimed.error().fmt();
    struct stat st{};
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  fs::remove_all(folder());
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", folder());
  auto refused = claim();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("not this user's own"), std::string::npos) << refused.error().text();
}

TEST(InstanceFolder, TheSessionsRuntimeFolderElseTheDataFolder) {
  {
    test_support::ScopedEnv env("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(instance_folder("/home/a/.local/share/tessarine"), fs::path("/run/user/1000/tessarine"));
  }
  for (const char* unusable : {"", "relative/run"}) {
    test_support::ScopedEnv env("XDG_RUNTIME_DIR", std::string(unusable));
    EXPECT_EQ(instance_folder("/home/a/.local/share/tessarine"), fs::path("/home/a/.local/share/tessarine")) << unusable;
  }
}

}  // namespace
}  // namespace tess::app
