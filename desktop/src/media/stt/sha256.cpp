/*
 * Computes SHA-256 digests with OpenSSL, either from pieces handed in one after another or from a
 * file read in 64 KiB chunks, so a large file is not held in memory whole.
 */
#include "media/stt/sha256.hpp"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <stdexcept>

namespace tess::media::stt {

struct Sha256::Ctx {
  EVP_MD_CTX* md = nullptr;
  // Also runs when the `Sha256` constructor throws, because `ctx_` is already built by then;
  // freeing null does nothing.
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
  ctx_->md = EVP_MD_CTX_new();
  if (ctx_->md == nullptr || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("could not start a SHA-256 computation");
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

std::string Sha256::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, out.data(), &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: byte 0xaf gives "af".
    hex.push_back(kHex[out[i] >> 4]);
    hex.push_back(kHex[out[i] & 0x0f]);
  }
  return hex;
}

std::optional<std::string> sha256_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Sha256 digest;
  std::array<char, 1 << 16> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    // A short last read fails the stream, yet its bytes still count: 100,000 bytes arrive as
    // 65,536 and then 34,464.
    const auto got = in.gcount();
    if (got > 0) digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  if (in.bad()) return std::nullopt;
  return digest.hex_digest();
}

}  // namespace tess::media::stt
