#pragma once
// Hands an address, a file or a settings page to the desktop to open. Every call returns as soon
// as the opening program has started; nothing waits for it or reads its output. Which addresses
// may be opened at all is the caller's decision.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"

namespace tess::platform::opener {

class Opener {
 public:
  virtual ~Opener() = default;
  // In the default browser (or whatever handles the address's scheme).
  virtual Status open_url(std::string_view url) = 0;
  // With its default application; the path is handed over as one item.
  virtual Status open_file(const std::filesystem::path& file) = 0;
  // The file manager, showing the folder that holds the file.
  virtual Status reveal_file(const std::filesystem::path& file) = 0;
  // An operating-system settings page, given as its settings URI.
  virtual Status open_settings(std::string_view page) = 0;
};

// Starts `xdg-open` (or the given program) with an argument vector, never through a shell.
// A program that cannot be started is `Internal` with the system's error text.
class XdgOpener final : public Opener {
 public:
  explicit XdgOpener(std::string program = "xdg-open");
  Status open_url(std::string_view url) override;
  Status open_file(const std::filesystem::path& file) override;
  Status reveal_file(const std::filesystem::path& file) override;
  Status open_settings(std::string_view page) override;

 private:
  Status launch(std::string_view argument);
  std::string program_;
};

// Records every request; fails on demand.
class RecordingOpener final : public Opener {
 public:
  enum class Kind { Url, File, Reveal, Settings };
  struct Call {
    Kind kind;
    std::string target;
    friend bool operator==(const Call&, const Call&) = default;
  };

  Status open_url(std::string_view url) override;
  Status open_file(const std::filesystem::path& file) override;
  Status reveal_file(const std::filesystem::path& file) override;
  Status open_settings(std::string_view page) override;

  // Later requests fail with Internal(error) (and are still recorded); nullopt ends that.
  void fail_with(std::optional<std::string> error);
  std::vector<Call> calls() const;

 private:
  Status record(Kind kind, std::string target);
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::optional<std::string> failure_;
};

}  // namespace tess::platform::opener
