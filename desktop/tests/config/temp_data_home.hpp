#pragma once
// Points the app data folder at a fresh temporary folder for one test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace tess::testing {

class TempDataHome {
 public:
  TempDataHome() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("tess-prefs-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    if (const char* old = std::getenv("XDG_DATA_HOME")) previous_ = old;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~TempDataHome() {
    if (previous_) ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempDataHome(const TempDataHome&) = delete;
  TempDataHome& operator=(const TempDataHome&) = delete;

  std::filesystem::path data_dir() const { return root_ / "tessarine"; }
  std::filesystem::path prefs_path() const { return data_dir() / "prefs.json"; }

  void write_prefs(const std::string& text) const {
    std::filesystem::create_directories(data_dir());
    std::ofstream(prefs_path(), std::ios::binary) << text;
  }
  std::optional<std::string> read(const std::filesystem::path& p) const {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::optional<std::string> read_prefs() const { return read(prefs_path()); }

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(TESSARINE_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tess::testing
