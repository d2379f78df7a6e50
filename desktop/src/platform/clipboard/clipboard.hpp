#pragma once
// The system clipboard's text, and the text the learner highlighted.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_handle.hpp"

namespace tess::platform::clipboard {

// Everything the clipboard held, format by format, to put it back later.
struct ClipboardFormat {
  std::string name;                 // the format's name, e.g. "UTF8_STRING", "image/png"
  std::string type;                 // the type the data came as (often the same as the name)
  std::uint8_t unit = 8;            // bits per data unit (8, 16 or 32)
  std::vector<std::uint8_t> data;
  friend bool operator==(const ClipboardFormat&, const ClipboardFormat&) = default;
};
struct ClipboardContent {
  std::vector<ClipboardFormat> formats;
  friend bool operator==(const ClipboardContent&, const ClipboardContent&) = default;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Every format the clipboard holds; absent when it holds nothing or cannot be read. This
  // default keeps only the text.
  virtual std::optional<ClipboardContent> save_all();
  // Puts saved content back (the clipboard then offers all its formats again); false when any
  // step fails. This default writes the saved text.
  virtual bool restore_all(const ClipboardContent& content);
  // Raised by the system on every change of the clipboard's content.
  virtual std::uint32_t sequence_number() = 0;
  // The clipboard's Unicode text up to its first NUL; absent when the clipboard cannot be
  // opened or holds no text.
  virtual std::optional<std::string> read_text() = 0;
  // Replaces the clipboard's content with the text; false when any step fails.
  virtual bool write_text(std::string_view text) = 0;
};

// The text the learner highlighted, as the desktop holds it without any keystroke (on X11 the
// PRIMARY selection: whatever was last selected with the mouse or the keyboard).
class Highlight {
 public:
  virtual ~Highlight() = default;
  // The highlighted text when it belongs to the application of `window` (a highlight left in
  // another application is not this window's selection); absent otherwise, or when nothing is
  // highlighted or the owner does not answer.
  virtual std::optional<std::string> text_in(WindowHandle window) = 0;
};

// A highlight held by one window's application, or none.
class ScriptedHighlight final : public Highlight {
 public:
  std::optional<std::string> text_in(WindowHandle window) override;
  void set(std::optional<WindowHandle> window, std::optional<std::string> text);
  int reads() const;

 private:
  mutable std::mutex mutex_;
  std::optional<WindowHandle> window_;
  std::optional<std::string> text_;
  int reads_ = 0;
};

// A clipboard in memory; opening or writing fails on demand.
class ScriptedClipboard final : public Clipboard {
 public:
  std::uint32_t sequence_number() override;
  std::optional<std::string> read_text() override;
  bool write_text(std::string_view text) override;

  // What another application's copy does: new content, a new sequence number.
  void set_text(std::optional<std::string> text);
  std::optional<std::string> text() const;
  void fail_open(bool on);   // read_text and write_text fail
  void fail_write(bool on);  // write_text fails
  int writes() const;        // successful write_text calls

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  std::uint32_t sequence_ = 1;
  bool fail_open_ = false;
  bool fail_write_ = false;
  int writes_ = 0;
};

}  // namespace tess::platform::clipboard
