// Media capture throughput: resampling (x real time), decoding a 2-hour file window by window
// (time and peak memory), and the audio tap's own CPU while it converts and chunks audio.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "media/audio/resample.hpp"
#include "media/audio/tap.hpp"
#include "media/decode/decoder.hpp"

namespace {

using namespace tess;

// Interleaved two-channel sine at 440 Hz and amplitude 0.4, with the same value in both channels:
// frame 3 fills v[6] and v[7]. The result holds twice as many floats as frames.
std::vector<float> stereo_signal(std::size_t frames, double rate) {
  std::vector<float> v(frames * 2);
  for (std::size_t i = 0; i < frames; ++i)
    v[2 * i] = v[2 * i + 1] = 0.4F * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate));
  return v;
}

void BM_ResampleWhole48kStereo(benchmark::State& state) {
  const auto in = stereo_signal(48'000 * 60, 48'000);
  for (auto _ : state) benchmark::DoNotOptimize(media::audio::resample_to_16k(in, 2, 48'000));
  // Each iteration converts 60 s of audio, and kIsRate divides the total by the measured time: 10
  // iterations in 2 s give 600 / 2 = 300 times real time.
  state.counters["x_real_time"] =
      benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResampleWhole48kStereo)->Unit(benchmark::kMillisecond);

void BM_ResampleStreaming44kStereo(benchmark::State& state) {
  const auto packet = stereo_signal(441, 44'100);  // 10 ms packets
  for (auto _ : state) {
    // A new resampler for each iteration, so no stream state carries over from the previous
    // minute; its construction is part of the measured time.
    media::audio::Resampler r(44'100, 2);
    for (int i = 0; i < 6'000; ++i) benchmark::DoNotOptimize(r.process(packet));  // 60 s
  }
  state.counters["x_real_time"] =
      benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResampleStreaming44kStereo)->Unit(benchmark::kMillisecond);

// Linux reports the process's peak resident memory as VmHWM, in kB. The scan reads the first word
// of each line and drops the rest; 0 means the entry was not found.
long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmHWM:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

// Writing 5 to clear_refs sets VmHWM back to the current resident size. The temporary stream
// closes at the end of the statement, so the write has reached the kernel before the next peak is
// read.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A 2-hour low-bitrate mono MP3, made once per run.
std::filesystem::path two_hour_file() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / "tessarine-bench-2h.mp3";
    // A file already in the temporary folder is used as it is; ffmpeg runs only when there is
    // none. An empty path tells the caller that ffmpeg failed.
    if (!std::filesystem::exists(p)) {
      const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=f=440:d=7200:r=22050' -ac 1 "
                              "-b:a 24k '" + p.string() + "'";
      if (std::system(cmd.c_str()) != 0) return std::filesystem::path{};
    }
    return p;
  }();
  return path;
}

void BM_DecodeTwoHourFileByWindows(benchmark::State& state) {
  const auto path = two_hour_file();
  if (path.empty() || !media::decode::have_ffmpeg()) {
    state.SkipWithError("ffmpeg not available");
    return;
  }
  long peak_growth = 0;
  std::uint64_t samples = 0;
  for (auto _ : state) {
    reset_peak_rss();
    // Read straight after the reset, so this is the memory in use before decoding, and the later
    // difference is growth due to this pass.
    const long base = peak_rss_kb();
    auto d = media::decode::open_file(path, std::make_shared<std::atomic<bool>>(false));
    if (!d) {
      state.SkipWithError(d.error().display().c_str());
      return;
    }
    // Restarted for each pass because the rate below multiplies one pass's count by the
    // iterations.
    samples = 0;
    for (;;) {
      // At the 16,000 samples per second used below, a window is 30 s, so two hours take about 240
      // reads. Each window is released before the next is read, which keeps whole-file buffering
      // visible in the peak.
      auto w = (*d)->read(480'000);
      if (!w || w->empty()) break;
      samples += w->size();
    }
    peak_growth = std::max(peak_growth, peak_rss_kb() - base);
  }
  state.counters["audio_s"] = static_cast<double>(samples) / 16'000.0;
  state.counters["peak_growth_MB"] = static_cast<double>(peak_growth) / 1024.0;
  state.counters["peak_rss_MB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(samples) / 16'000.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeTwoHourFileByWindows)->Unit(benchmark::kSecond)->Iterations(1);

// The tap's thread over an audio system that delivers 48 kHz stereo in real time (10 ms packets):
// the CPU the tap itself spends converting and chunking, as a share of one core.
class PacedAudio final : public platform::audio::ProcessAudio {
 public:
  class Stream final : public platform::audio::ProcessAudioStream {
   public:
    platform::audio::CaptureFormat format() const override { return platform::audio::CAPTURE_FORMATS[0]; }
    platform::audio::AudioRead read(std::chrono::milliseconds) override {
      // The deadline advances from the previous deadline, not from the current time, so a late
      // read does not shift the schedule: the following reads return at once until the pace is
      // back at 100 packets a second.
      next_ += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next_);
      return platform::audio::AudioRead::audio(packet_);
    }
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
    std::vector<float> packet_ = stereo_signal(480, 48'000);
  };
  std::expected<std::unique_ptr<platform::audio::ProcessAudioStream>, platform::audio::AudioCaptureError> open(std::uint32_t) override {
    return std::make_unique<Stream>();
  }
};

// User plus system time of the whole process, which is how the work of the tap's own thread gets
// counted from the benchmark's thread.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_TapCpuWhileCapturing(benchmark::State& state) {
  double share = 0;
  for (auto _ : state) {
    auto tap = media::audio::start_tap(std::make_shared<PacedAudio>(), 4242);
    // Taken after the tap has started, so its start-up is left out; the share is likewise computed
    // before stop().
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t chunks = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10)) {
      // The loop mostly sleeps, to add little CPU time of its own to the figure, and empties the
      // chunk queue at each wake-up.
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      while ((*tap)->chunks().try_receive().chunk) ++chunks;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // For example, 0.05 CPU seconds over 10 s of wall time gives 0.5 percent.
    share = (cpu_seconds() - cpu0) / wall * 100.0;
    (*tap)->stop();
    state.counters["chunks"] = static_cast<double>(chunks);
  }
  state.counters["cpu_percent_of_core"] = share;
}
BENCHMARK(BM_TapCpuWhileCapturing)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
