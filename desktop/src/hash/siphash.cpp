/*
 * Computes a keyed 64-bit SipHash-1-3 digest over bytes that arrive in pieces. Input is packed
 * into little-endian words, and each full word is mixed into the four state words at once. Up to
 * seven leftover bytes wait in the tail for the next write or for the finish.
 */
#include "hash/siphash.hpp"

#include <bit>

namespace tess::hash {

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

namespace {
struct Sip {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};
}  // namespace

void SipHasher13::compress(std::uint64_t m) {
  Sip s{v0_, v1_, v2_, v3_};
  s.v3 ^= m;
  s.round();
  s.v0 ^= m;
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHasher13::write(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  length_ += n;
  // Tops up a partial word left by an earlier write: with 5 bytes waiting, the next 3 complete it.
  // An empty tail skips this, so whole words are read straight from the input.
  while (tail_len_ > 0 && tail_len_ < 8 && i < n) {
    tail_ |= std::uint64_t{bytes[i++]} << (8 * tail_len_++);
  }
  if (tail_len_ == 8) {
    compress(tail_);
    tail_ = 0;
    tail_len_ = 0;
  }
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= std::uint64_t{bytes[i + b]} << (8 * b);
    compress(m);
  }
  // The tail is empty here unless the input has already run out, so at most seven bytes end up
  // waiting.
  for (; i < n; ++i) tail_ |= std::uint64_t{bytes[i]} << (8 * tail_len_++);
}

void SipHasher13::write_u64(std::uint64_t v) {
  std::uint8_t b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(v >> (8 * k));
  write(b);
}

std::uint64_t SipHasher13::finish() const {
  Sip s{v0_, v1_, v2_, v3_};
  // The tail fills at most the low 56 bits, which leaves the top byte for the length modulo 256.
  // After 11 bytes that byte is 0x0b and three tail bytes sit below it.
  const std::uint64_t last = ((length_ & 0xffU) << 56) | tail_;
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13(std::span<const std::uint8_t> data, std::uint64_t k0, std::uint64_t k1) {
  SipHasher13 h(k0, k1);
  h.write(data);
  return h.finish();
}

}  // namespace tess::hash
