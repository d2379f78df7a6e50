#pragma once
// Points the app data folder at a fresh temporary folder for one test.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"

namespace tess::test_support {

class TempDataHome {
 public:
  TempDataHome() : env_("XDG_DATA_HOME", dir_.path().string()) {}

  std::filesystem::path data_dir() const { return dir_ / "tessarine"; }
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
  TempDir dir_;
  ScopedEnv env_;
};

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(TESSARINE_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tess::test_support
