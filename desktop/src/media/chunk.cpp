/*
 * Turns timed cues into paragraph chunks in one pass. Each cue's text is first cleaned and split
 * into words, and cues with nothing to say drop out. A Builder gathers the remaining words,
 * leaving out those that repeat the end of its text, while chunk_cues decides after each addition
 * whether the chunk is long enough to close. The Builder must be started with begin when empty and
 * continued with extend after that; close hands over the chunk and makes it empty again.
 */
#include "media/chunk.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>

#include <unicode/utf8.h>

#include "text/unicode.hpp"

namespace tess::media {

namespace {

// Finds the start by trimming both ends and measuring how far the trimmed view lies inside s. The
// blank case returns first, so the subtraction is only done on a view with content.
std::string_view trim_start(std::string_view s) {
  const auto t = text::trim(s);
  if (t.empty()) return {};
  return s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

// Drops "<...>", "[...]" and "{...}" runs, brackets included; an unclosed bracket drops the rest.
std::string strip_markup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char close = 0;
    switch (s[i]) {
      case '<': close = '>'; break;
      case '[': close = ']'; break;
      case '{': close = '}'; break;
      default: break;
    }
    if (close == 0) {
      out.push_back(s[i]);
      continue;
    }
    // The first closing bracket ends the run, so brackets do not nest: "[a [b] c]" leaves " c]". A
    // closing bracket with no opener is kept as text.
    const auto end = s.find(close, i + 1);
    if (end == std::string_view::npos) break;
    i = end;
  }
  return out;
}

// Each search starts again from the front, so a sequence that forms when an erase joins its
// neighbours is removed too. Every round shortens the string, which ends the loop.
std::string remove_zero_width_spaces(std::string s) {
  constexpr std::string_view zwsp = "\xE2\x80\x8B";
  std::size_t at;
  while ((at = s.find(zwsp)) != std::string::npos) s.erase(at, zwsp.size());
  return s;
}

// The cue's words after clean-up, or none when the cue is skipped (a sound or speaker label, or
// nothing left).
std::optional<std::vector<std::string>> clean_words(std::string_view raw) {
  // Zero-width spaces go before the trimming and the label tests, because one at the front would
  // hide a ">>" or "(" from them.
  const auto stripped = remove_zero_width_spaces(strip_markup(raw));
  std::string_view s = trim_start(stripped);
  while (s.starts_with(">>")) s = trim_start(s.substr(2));
  s = text::trim(s);
  // A cue that is one parenthesised group, such as "(music)", is a sound label. A second "(" means
  // there may be speech between groups, so "(sighs) no (laughs)" is kept.
  if (s.starts_with('(') && s.ends_with(')') && s.find('(', 1) == std::string_view::npos) return std::nullopt;
  auto words = text::split_whitespace(s);
  if (words.empty()) return std::nullopt;
  // The words are copied into strings of their own because the cleaned text is local to this
  // function.
  return std::vector<std::string>(words.begin(), words.end());
}

// What two words are compared by: their letters and digits, lower-cased ("Hello," is "hello").
std::string word_key(std::string_view word) {
  std::string kept;
  kept.reserve(word.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(word.data());
  const auto len = static_cast<std::int32_t>(word.size());
  std::int32_t i = 0;
  bool ascii = true;
  while (i < len) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    // Malformed UTF-8 makes c negative and is passed over like punctuation. A word without letters
    // or digits gets an empty key, so "-" and "..." compare equal.
    if (c < 0 || !text::is_alphanumeric(static_cast<char32_t>(c))) continue;
    if (c < 0x80) {
      kept.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    } else {
      ascii = false;
      kept.append(word.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
    }
  }
  // ASCII letters were lowered in the loop; the full Unicode lowering is needed only when another
  // letter was kept.
  return ascii ? kept : text::to_lower(kept);
}

// Whether a text ends a sentence: its last character, white space aside, is one of . ! ? " ” …
bool is_sentence_end(std::string_view s) {
  s = text::trim(s);
  if (s.empty()) return false;
  const char last = s.back();
  if (last == '.' || last == '!' || last == '?' || last == '"') return true;
  return s.ends_with("\xE2\x80\x9D") || s.ends_with("\xE2\x80\xA6");
}

// Subtraction that saturates instead of overflowing, since cue times may be any 64-bit value. The
// sign of an overflowing result follows from which operand is larger.
std::int64_t gap_between(std::int64_t later, std::int64_t earlier) {
  std::int64_t r;
  if (__builtin_sub_overflow(later, earlier, &r)) {
    return later > earlier ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

// The chunk being gathered, with its length, time span and the keys of its latest words.
class Builder {
 public:
  bool empty() const { return text_.empty(); }
  std::size_t chars() const { return chars_; }
  const std::string& text() const { return text_; }
  std::int64_t largest_end() const { return largest_end_; }

  // Expects an empty builder and at least one word, which clean_words ensures; text_ is then
  // non-empty, and that is how chunk_cues knows a chunk is open.
  void begin(const Cue& cue, const std::vector<std::string>& words) {
    start_ = cue.start_ms;
    // Taking the larger value keeps the chunk's end from preceding its start when a cue ends
    // before it begins.
    largest_end_ = std::max(cue.start_ms, cue.end_ms);
    recent_end_ = cue.end_ms;
    append_words(words, 0);
  }

  // Appends the cue's words that the chunk does not already end with. Returns whether any text
  // was appended.
  bool extend(const Cue& cue, const std::vector<std::string>& words) {
    // If the chunk ends in "we can go" and the cue reads "can go home", skip is 2 and only "home"
    // is added.
    const std::size_t skip = overlap(words);
    bool appended = false;
    if (skip < words.size()) {
      const bool pause = gap_between(cue.start_ms, recent_end_) >= kPauseMs;
      // With the previous cue ending at 4000 ms and this one starting at 6500 ms, the gap is 2500
      // and counts as a pause. Either separator is one character.
      text_.push_back(pause && is_sentence_end(text_) ? '\n' : ' ');
      ++chars_;
      append_words(words, skip);
      appended = true;
    }
    // The ends move on even when the cue only repeated old words, so the next pause is measured
    // from the line last shown.
    recent_end_ = cue.end_ms;
    largest_end_ = std::max(largest_end_, cue.end_ms);
    return appended;
  }

  TranscriptChunk close() {
    TranscriptChunk c{std::move(text_), start_ / 1000, largest_end_ / 1000};
    *this = Builder{};
    return c;
  }

 private:
  // The largest k (at most kOverlapWords) for which the chunk's last k words equal the first k
  // words of `words`.
  std::size_t overlap(const std::vector<std::string>& words) const {
    const std::size_t most = std::min({kOverlapWords, tail_.size(), words.size()});
    if (most == 0) return 0;
    std::vector<std::string> head;
    head.reserve(most);
    for (std::size_t j = 0; j < most; ++j) head.push_back(word_key(words[j]));
    // Tries the longest match first, so a short chance match cannot win over a longer repeat.
    for (std::size_t k = most; k >= 1; --k) {
      const std::size_t from = tail_.size() - k;
      bool equal = true;
      for (std::size_t j = 0; j < k && equal; ++j) equal = tail_[from + j] == head[j];
      if (equal) return k;
    }
    return 0;
  }

  // Separators go only between the words added here; extend has already placed the one before the
  // first.
  void append_words(const std::vector<std::string>& words, std::size_t from) {
    for (std::size_t j = from; j < words.size(); ++j) {
      if (j > from) {
        text_.push_back(' ');
        ++chars_;
      }
      text_.append(words[j]);
      chars_ += text::char_count(words[j]);
    }
    // Only the last kOverlapWords words can ever overlap with a following cue.
    const std::size_t keep_from = words.size() - std::min(words.size() - from, kOverlapWords);
    // With 50 words and from at 5, keep_from is 10, so exactly the last 40 words are keyed.
    for (std::size_t j = keep_from; j < words.size(); ++j) {
      tail_.push_back(word_key(words[j]));
      if (tail_.size() > kOverlapWords) tail_.pop_front();
    }
  }

  std::string text_;
  std::size_t chars_ = 0;
  std::int64_t start_ = 0;
  std::int64_t largest_end_ = 0;
  std::int64_t recent_end_ = 0;
  // Keys of the chunk's last words, oldest first, at most kOverlapWords of them.
  std::deque<std::string> tail_;
};

}  // namespace

std::vector<TranscriptChunk> chunk_cues(const std::vector<Cue>& cues) {
  std::vector<TranscriptChunk> out;
  Builder chunk;
  for (const auto& cue : cues) {
    const auto words = clean_words(cue.text);
    // A skipped cue leaves the builder untouched, so its time counts as part of the pause between
    // its neighbours.
    if (!words) continue;
    bool appended = true;
    if (chunk.empty()) {
      chunk.begin(cue, *words);
    } else {
      appended = chunk.extend(cue, *words);
    }
    // The text is unchanged and did not close the chunk before, so there is nothing new to test.
    if (!appended) continue;
    // Cues are never split, so a chunk can run past the hard limit by the rest of a cue. At 950
    // characters it closes after "done." but goes on after "done,".
    if (chunk.chars() > kHardChars || (chunk.chars() >= kSoftChars && is_sentence_end(chunk.text()))) {
      out.push_back(chunk.close());
    }
  }
  if (!chunk.empty()) {
    // A short remainder is joined to the previous chunk even if that makes it longer than the hard
    // limit. When it is the only chunk, it stands alone.
    if (chunk.chars() < kShortTailChars && !out.empty()) {
      auto& last = out.back();
      last.end_s = chunk.largest_end() / 1000;
      last.text.push_back(' ');
      last.text.append(chunk.text());
    } else {
      out.push_back(chunk.close());
    }
  }
  return out;
}

}  // namespace tess::media
