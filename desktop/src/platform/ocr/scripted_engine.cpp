/*
 * Answers each recognition from a first-in, first-out queue; the helpers build an answer and hand
 * it to push.
 */
#include "platform/ocr/ocr_engine.hpp"

namespace tess::platform::ocr {

void ScriptedOcrEngine::push(Answer answer) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(answer));
}

void ScriptedOcrEngine::push_lines(const std::vector<std::string>& lines) {
  std::vector<EngineLine> out;
  for (const auto& l : lines) out.push_back({l, std::nullopt});
  // push takes the lock itself, so none may be held here: mutex_ is not recursive.
  push(std::move(out));
}

void ScriptedOcrEngine::fail_next(std::string error) { push(std::unexpected(std::move(error))); }

void ScriptedOcrEngine::set_fallback(Answer answer) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(answer);
}

std::expected<std::vector<EngineLine>, std::string> ScriptedOcrEngine::recognize(const BgraView& image) {
  std::lock_guard lock(mutex_);
  // The view only borrows its pixels, so they are copied. Recording comes before the answer is
  // chosen, so calls() counts failures too.
  seen_.push_back({{image.pixels.begin(), image.pixels.end()}, image.width, image.height});
  // The fallback is copied and can be repeated; a queued answer is moved out and used once.
  if (queue_.empty()) return fallback_;
  Answer a = std::move(queue_.front());
  queue_.pop_front();
  return a;
}

std::size_t ScriptedOcrEngine::calls() const {
  std::lock_guard lock(mutex_);
  return seen_.size();
}

std::vector<ScriptedOcrEngine::Seen> ScriptedOcrEngine::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

}  // namespace tess::platform::ocr
