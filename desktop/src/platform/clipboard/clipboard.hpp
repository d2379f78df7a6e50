#pragma once
// The system clipboard's text.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tess::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Raised by the system on every change of the clipboard's content.
  virtual std::uint32_t sequence_number() = 0;
  // The clipboard's Unicode text up to its first NUL; absent when the clipboard cannot be
  // opened or holds no text.
  virtual std::optional<std::string> read_text() = 0;
  // Replaces the clipboard's content with the text; false when any step fails.
  virtual bool write_text(std::string_view text) = 0;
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

}  // namespace tess::platform
