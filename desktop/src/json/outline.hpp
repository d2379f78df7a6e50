#pragma once
// Where the parts of a JSON text are, found without building any of it: one pass checks the text
// as the strict reader does (syntax, escapes, UTF-8, nesting depth; all but duplicate keys) and
// notes, of its top-level object, the array that one member holds: the array's place and each
// element's place, kind and how much text it holds.
//
// A reply that carries many records can then be read one record at a time from its own text, and
// a record too large to keep is never read at all: the reader's buffers grow with the largest
// text it reads, not with the reply.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "json/strict.hpp"

namespace tess::json {

// [begin, end) in the text.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view of(std::string_view text) const { return text.substr(begin, end - begin); }
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

struct ElementOutline {
  TextSpan span;
  bool is_object = false;
  // The UTF-8 bytes of every string in the element once its escapes are read, keys included.
  std::size_t text_bytes = 0;
  // The value of the element's member named by `outline`'s `element_member`, when the element is
  // an object that has one at its top level (the first, should it have several).
  std::optional<TextSpan> member;
};

struct Outline {
  // The value of the top-level object's member named `array_member` (the first, should it have
  // several), when it is an array; none when the text is no object or has no such array.
  std::optional<TextSpan> array;
  std::vector<ElementOutline> elements;
};

// The outline of `text`, or why it is not JSON (the message names the byte where it stopped).
Decoded<Outline> outline(std::string_view text, std::string_view array_member, std::string_view element_member);

}  // namespace tess::json
