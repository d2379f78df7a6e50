// The process audio tap against a private PulseAudio server (scripts/desktop-session --pulse): a
// player plays a 440 Hz recording while another process plays a 3 kHz tone; the tap for the
// player hears only the player and ends cleanly when it exits; a player that starts playing
// after the tap started is heard once it plays; a server that never answers ends the start on the
// tap's own deadline.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "media/audio/tap.hpp"
#include "platform/audio/pulse_audio.hpp"
#include "support/eventually.hpp"

extern char** environ;

namespace tess {
namespace {

using namespace std::chrono_literals;

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Mean power of `f` Hz in 16 kHz samples: Goertzel over 0.1 s blocks (10 Hz wide, so a little
// clock drift between the sound server's resamplers does not matter).
double tone_power(const std::vector<float>& x, double f) {
  constexpr std::size_t block = 1'600;
  const double w = 2 * M_PI * f / 16'000.0, c = 2 * std::cos(w);
  double total = 0;
  std::size_t blocks = 0;
  for (std::size_t at = 0; at + block <= x.size(); at += block, ++blocks) {
    double s1 = 0, s2 = 0;
    for (std::size_t i = at; i < at + block; ++i) {
      const double s = x[i] + c * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    total += (s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(block * block);
  }
  return blocks ? total / static_cast<double>(blocks) : 0.0;
}

class PulseTap : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "no private PulseAudio server (scripts/desktop-session --pulse)";
    dir_ = std::filesystem::temp_directory_path() / ("tessarine-pulse-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // Long enough that a tap started late on a busy machine still hears a good part of it.
    make_wav("speech.wav", "sine=f=440:d=12", "volume='0.6*(0.6+0.4*sin(2*PI*3*t))':eval=frame");
    make_wav("other.wav", "sine=f=3000:d=14", "volume=0.6");
  }
  void TearDown() override {
    for (pid_t p : children_) {
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void make_wav(const std::string& name, const std::string& source, const std::string& filter) {
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i " + source + " -af \"" + filter +
                            "\" -ar 48000 -ac 2 '" + (dir_ / name).string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  pid_t play(const std::string& name) {
    pid_t p = spawn({"paplay", (dir_ / name).string()});
    EXPECT_GT(p, 0);
    children_.push_back(p);
    return p;
  }
  std::filesystem::path dir_;
  std::vector<pid_t> children_;
};

TEST_F(PulseTap, HearsOnlyThePlayerAndEndsWhenItExits) {
  auto audio = platform::audio::pulse_process_audio();
  const pid_t other = play("other.wav");
  const pid_t player = play("speech.wav");
  // The player's stream joins the tap whether or not it exists yet.
  auto tap = media::audio::start_tap(audio, static_cast<std::uint32_t>(player));
  ASSERT_TRUE(tap.has_value()) << tap.error().display();

  std::vector<float> heard;
  std::size_t chunks = 0;
  bool closed = false;
  const auto until = std::chrono::steady_clock::now() + test_support::kPatience;
  while (std::chrono::steady_clock::now() < until) {
    auto r = (*tap)->chunks().try_receive();
    if (r.chunk) {
      ASSERT_EQ(r.chunk->size(), media::audio::kChunkSamples);
      ++chunks;
      heard.insert(heard.end(), r.chunk->begin(), r.chunk->end());
    } else if (r.closed) {
      closed = true;
      break;
    } else {
      // The player is reaped as soon as it ends, so the tap sees it gone.
      if (waitpid(player, nullptr, WNOHANG) == player) std::erase(children_, player);
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_TRUE(closed) << "the tap did not end after the player exited";
  EXPECT_EQ((*tap)->fault(), std::nullopt);
  EXPECT_GE(chunks, 8u);  // 4 s and more of the 12 s recording
  ASSERT_FALSE(heard.empty());
  const double mine = tone_power(heard, 440), theirs = tone_power(heard, 3000);
  // lavfi's sine is at 1/8 of full scale: the player's tone is about 0.045 here (power 5e-4).
  EXPECT_GT(mine, 1e-4);
  EXPECT_LT(theirs, mine * 1e-3) << "the other process's tone leaked into the tap (" << theirs << " vs " << mine << ")";
  (*tap)->stop();
  (void)other;
}

// A paused player has no playback stream yet: the tap starts anyway and hears the player once it
// plays.
TEST_F(PulseTap, APlayerThatStartsPlayingLaterIsHeardOnceItPlays) {
  auto audio = platform::audio::pulse_process_audio();
  const auto go = dir_ / "go";
  const pid_t player = spawn({"sh", "-c",
                              "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done; exec paplay '" +
                                  (dir_ / "speech.wav").string() + "'"});
  ASSERT_GT(player, 0);
  children_.push_back(player);

  auto tap = media::audio::start_tap(audio, static_cast<std::uint32_t>(player));
  ASSERT_TRUE(tap.has_value()) << tap.error().display();
  EXPECT_FALSE((*tap)->chunks().try_receive().chunk.has_value()) << "audio before the player played";

  { std::ofstream(go.string()) << "play"; }
  std::vector<float> heard;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until && tone_power(heard, 440) < 1e-4) {
    auto r = (*tap)->chunks().try_receive();
    ASSERT_FALSE(r.closed) << "the tap ended: " << (*tap)->fault().value_or("no fault");
    if (r.chunk) {
      heard.insert(heard.end(), r.chunk->begin(), r.chunk->end());
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_GT(tone_power(heard, 440), 1e-4) << "the player's tone never reached the tap";
  (*tap)->stop();
  EXPECT_EQ((*tap)->fault(), std::nullopt);
}

// A server that takes the connection and never answers: the start gives up on its own deadline,
// not on the library's much longer one, and says so.
TEST_F(PulseTap, AServerThatNeverAnswersEndsTheStartOnItsOwnDeadline) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // Accepts and keeps every connection open without a word.
  std::atomic<bool> done{false};
  std::vector<int> accepted;
  std::thread silent([&] {
    while (!done.load()) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) accepted.push_back(c);
      }
    }
  });

  const std::string real_server = std::getenv("PULSE_SERVER");
  ::setenv("PULSE_SERVER", ("tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);
  const pid_t quiet = spawn({"sleep", "600"});
  ASSERT_GT(quiet, 0);
  children_.push_back(quiet);
  auto opened = platform::audio::pulse_process_audio()->open(static_cast<std::uint32_t>(quiet));
  ::setenv("PULSE_SERVER", real_server.c_str(), 1);
  done.store(true);
  silent.join();
  const bool reached = !accepted.empty();
  for (int c : accepted) ::close(c);
  ::close(listener);

  EXPECT_TRUE(reached) << "the client never connected to the silent server";
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind(), platform::audio::AudioCaptureError::Kind::Failed);
  EXPECT_NE(opened.error().display().find("did not answer within 5 s"), std::string::npos) << opened.error().display();
}

}  // namespace
}  // namespace tess
