#pragma once
// SipHash-1-3: the checksum of stored migrations and the fingerprint of captured pixels. Both
// are compared with values computed earlier, so the output must never change.

#include <cstdint>
#include <span>

namespace tess::hash {

// Streaming form, fed in pieces of any size; the digest equals the one-shot form's over the
// concatenated pieces.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::span<const std::uint8_t> bytes);
  void write_u64(std::uint64_t v);  // eight bytes, little-endian
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned tail_len_ = 0;
  std::uint64_t length_ = 0;
};

// SipHash-1-3 with the key (k0, k1).
std::uint64_t siphash13(std::span<const std::uint8_t> data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace tess::hash
