/*
 * Lends each thread's kept string to one ScratchText at a time, and a second one alive meanwhile
 * writes into its own.
 */
#include "json/scratch_text.hpp"

#include <cstring>

namespace tess::json {

namespace {

struct Kept {
  std::string text;
  bool in_use = false;
};

Kept& kept() {
  thread_local Kept k;
  return k;
}

}  // namespace

ScratchText::ScratchText() : text_(&own_) {
  Kept& k = kept();
  if (!k.in_use) {
    k.in_use = true;
    text_ = &k.text;
    borrowed_ = true;
  }
}

// Must run on the constructing thread, since kept() finds the current thread's string.
ScratchText::~ScratchText() {
  if (!borrowed_) return;
  Kept& k = kept();
  // Swapping with an empty string frees the block; clear() would keep its capacity.
  if (k.text.capacity() > kKeptBytes) std::string().swap(k.text);
  k.in_use = false;
}

char* ScratchText::room(std::size_t n) {
  if (text_->size() - length_ < n) {
    // Grown once to the largest text the thread writes; the new bytes are written over anyway.
    text_->resize(std::max({length_ + n, 2 * text_->size(), std::size_t{64 * 1024}}));
  }
  return text_->data() + length_;
}

void ScratchText::append(std::string_view s) {
  char* at = room(s.size());
  std::memcpy(at, s.data(), s.size());
  wrote(at + s.size());
}

std::string ScratchText::take() {
  std::string out(text_->data(), length_);
  length_ = 0;
  return out;
}

}  // namespace tess::json
