#pragma once
// A long text written piece by piece (a list reply written row by row) and then handed out whole.
// The pieces go into memory that the writing thread keeps from one text to the next, and the text
// handed out is one allocation of its exact size. A string grown by appending instead takes a new,
// larger block several times over and copies what it holds into each; the blocks it leaves behind
// go back to the system after each text and come back as fresh pages, each faulted in again, so
// that a text past the allocator's thresholds costs many times its bytes.
//
//   ScratchText scratch;
//   scratch.append("[");
//   char* at = scratch.room(json::detail::string_room(text.size()));
//   scratch.wrote(json::detail::write_string(at, text));
//   ...
//   std::string reply = scratch.take();

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tess::json {

class ScratchText {
 public:
  // The thread's kept memory, empty; a fresh string when the thread's is in use already (a text
  // written while another one is).
  ScratchText();
  ~ScratchText();
  ScratchText(const ScratchText&) = delete;
  ScratchText& operator=(const ScratchText&) = delete;

  // Where the next `n` bytes go, with room for them up to room_end(); what was written there is
  // kept by `wrote`. Any earlier such pointer is invalid after this.
  char* room(std::size_t n);
  char* room_end() { return text_->data() + text_->size(); }
  void wrote(const char* end) { length_ = static_cast<std::size_t>(end - text_->data()); }

  void append(std::string_view s);
  std::size_t size() const { return length_; }
  // Drops what was written after the first `n` bytes.
  void truncate(std::size_t n) { length_ = std::min(length_, n); }

  // The text written so far, as a string of its own; the scratch is empty again.
  std::string take();

  // A thread keeps at most this much between texts: a rare larger text is given back after use.
  static constexpr std::size_t kKeptBytes = 16 * 1024 * 1024;

 private:
  std::string* text_;  // its size is the room; the text is its first length_ bytes
  std::size_t length_ = 0;
  std::string own_;  // used when the thread's memory is taken
  bool borrowed_ = false;
};

}  // namespace tess::json
