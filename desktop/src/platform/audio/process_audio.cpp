/*
 * Words the capture errors and plays back scripted audio streams. Opening takes the next build off
 * the queue, and the stream then owns it and answers from its reads. A count of released streams
 * is shared between the audio object and its streams and guarded by the object's mutex.
 */
#include "platform/audio/process_audio.hpp"

#include <thread>

namespace tess::platform::audio {

std::string AudioCaptureError::display() const {
  switch (kind_) {
    case Kind::NotAvailable:
      return "audio capture is not available on this platform";
    case Kind::PermissionDenied:
      return "permission to capture this application's audio has not been granted";
    case Kind::NotPlaying:
      return "that application is not playing any audio";
    case Kind::Failed:
      break;
  }
  // Only a plain failure carries the audio system's text.
  return "audio capture failed: " + text_;
}

// Borrows the mutex of the object that opened it, so it must be destroyed before that object.
class ScriptedProcessAudio::Stream final : public ProcessAudioStream {
 public:
  Stream(Build build, bool real_waits, std::shared_ptr<int> released, std::mutex& mutex)
      : build_(std::move(build)), real_waits_(real_waits), released_(std::move(released)), mutex_(mutex) {}
  ~Stream() override {
    std::lock_guard lock(mutex_);
    ++*released_;
  }
  CaptureFormat format() const override { return build_.format; }
  AudioRead read(std::chrono::milliseconds timeout) override {
    // Scripted reads come back at once, whatever the time-out; only an exhausted script waits.
    if (next_ < build_.reads.size()) return build_.reads[next_++];
    if (real_waits_) std::this_thread::sleep_for(timeout);
    return AudioRead::nothing();
  }

 private:
  Build build_;
  std::size_t next_ = 0;
  bool real_waits_;
  std::shared_ptr<int> released_;
  std::mutex& mutex_;
};

void ScriptedProcessAudio::add_build(Build build) {
  std::lock_guard lock(mutex_);
  builds_.push_back(std::move(build));
}

std::expected<std::unique_ptr<ProcessAudioStream>, AudioCaptureError> ScriptedProcessAudio::open(std::uint32_t) {
  std::unique_lock lock(mutex_);
  ++opens_;
  // Running out of builds looks like an application that plays nothing; the attempt still counts
  // in `opens_`.
  if (builds_.empty()) return std::unexpected(AudioCaptureError::not_playing());
  Build b = std::move(builds_.front());
  builds_.pop_front();
  // A scripted error uses up its build, so the next call moves on to the following one.
  if (b.error) return std::unexpected(*b.error);
  return std::make_unique<Stream>(std::move(b), real_waits_, released_, mutex_);
}

int ScriptedProcessAudio::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

int ScriptedProcessAudio::released() const {
  std::lock_guard lock(mutex_);
  return *released_;
}

}  // namespace tess::platform::audio
