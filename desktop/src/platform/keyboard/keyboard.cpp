/*
 * Records each batch and plays the application's side of a copy by passing the selection to the
 * clipboard callback.
 */
#include "platform/keyboard/keyboard.hpp"

namespace tess::platform::keyboard {

bool ScriptedKeyboard::send(std::span<const KeyInput> inputs) {
  std::optional<std::string> copied;
  {
    std::lock_guard lock(mutex_);
    batches_.emplace_back(inputs.begin(), inputs.end());
    bool control = false;
    for (const auto& in : inputs) {
      // Control's state starts afresh with each batch: Control down in one and C down in the next
      // copies nothing.
      if (in.key == vk::Control) control = !in.up;
      if (in.key == vk::C && !in.up && control && selection_) copied = selection_;
    }
  }
  // Called with the lock released, so the callback can use this keyboard without deadlocking on
  // mutex_.
  if (copied) copy_to_clipboard_(std::move(copied));
  return true;
}

void ScriptedKeyboard::copies(std::optional<std::string> selection) {
  std::lock_guard lock(mutex_);
  selection_ = std::move(selection);
}

std::vector<std::vector<KeyInput>> ScriptedKeyboard::batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

}  // namespace tess::platform::keyboard
