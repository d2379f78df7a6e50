#pragma once
// SHA-256 fed piece by piece (OpenSSL), for checking speech models against their published digest
// while they stream in, and after a failed load.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tess::media::stt {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; the computation is over after this.
  std::string hex_digest();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// The digest of a whole file, or none when it cannot be read.
std::optional<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace tess::media::stt
