/*
 * Gives the base class a text-only save and restore built on read_text and write_text, and
 * implements in-memory versions of the clipboard and the highlight. Each scripted object guards
 * its state with its own mutex, so one thread can change it while another reads. Both ways of
 * changing the clipboard's text raise its sequence number.
 */
#include "platform/clipboard/clipboard.hpp"

namespace tess::platform::clipboard {

inline constexpr std::string_view kTextFormat = "text/plain;charset=utf-8";

std::optional<ClipboardContent> Clipboard::save_all() {
  auto text = read_text();
  if (!text) return std::nullopt;
  ClipboardContent c;
  c.formats.push_back({std::string(kTextFormat), std::string(kTextFormat), 8, {text->begin(), text->end()}});
  return c;
}

bool Clipboard::restore_all(const ClipboardContent& content) {
  for (const auto& f : content.formats) {
    // Matches by exact name and writes the first match only; content without this format gives
    // false and leaves the clipboard as it was.
    if (f.name == kTextFormat) return write_text(std::string_view(reinterpret_cast<const char*>(f.data.data()), f.data.size()));
  }
  return false;
}

std::uint32_t ScriptedClipboard::sequence_number() {
  std::lock_guard lock(mutex_);
  return sequence_;
}

std::optional<std::string> ScriptedClipboard::read_text() {
  std::lock_guard lock(mutex_);
  if (fail_open_ || !text_) return std::nullopt;
  // Text ends at its first NUL, as a terminated clipboard block does.
  return text_->substr(0, text_->find('\0'));
}

bool ScriptedClipboard::write_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  // A failed write leaves the text, the sequence number and the write count untouched.
  if (fail_open_ || fail_write_) return false;
  text_ = std::string(text);
  ++sequence_;
  ++writes_;
  return true;
}

void ScriptedClipboard::set_text(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
  // Clearing the text with an absent value counts as a change too.
  ++sequence_;
}

std::optional<std::string> ScriptedClipboard::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void ScriptedClipboard::fail_open(bool on) {
  std::lock_guard lock(mutex_);
  fail_open_ = on;
}

void ScriptedClipboard::fail_write(bool on) {
  std::lock_guard lock(mutex_);
  fail_write_ = on;
}

std::optional<std::string> ScriptedHighlight::text_in(WindowHandle window) {
  std::lock_guard lock(mutex_);
  // Counted before the window check, so a lookup that finds nothing is included.
  ++reads_;
  if (!window_ || *window_ != window) return std::nullopt;
  return text_;
}

void ScriptedHighlight::set(std::optional<WindowHandle> window, std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  window_ = window;
  text_ = std::move(text);
}

int ScriptedHighlight::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

int ScriptedClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace tess::platform::clipboard
