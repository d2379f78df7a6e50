/*
 * Two scope-bound helpers: the constructor changes the disk or the process environment, and the
 * destructor undoes it. Copying is deleted because a second destructor would undo the change
 * again.
 */
#pragma once
// A fresh temporary folder per test, removed afterwards; and a scoped environment variable.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace tess::test_support {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("tessarine-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error code, a failed removal leaves the folder behind instead of throwing out of the
    // destructor, which would end the process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before the change below, which may invalidate the pointer. An unset variable leaves
    // old_ empty, so the destructor unsets it rather than setting it to "".
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tess::test_support
