/*
 * Checks a whole JSON text in one forward pass and records byte offsets instead of building
 * values. A recursive-descent scanner moves a single position through the text; its methods return
 * false once an error message is stored, and callers must pass that false straight up. The
 * top-level object gets its own path, which watches for the wanted array and outlines each
 * element, while everything else runs through the general value scan. String sizes are added to a
 * counter handed down through the nesting, so an element's total includes its nested keys and
 * texts.
 */
#include "json/outline.hpp"

#include <string>

#include "json/utf8.hpp"

namespace tess::json {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns -1 for a character that isn't a hex digit, which hex4 relies on to refuse the escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::size_t utf8_length(unsigned cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// A member name read for comparing: names longer than anything compared with are not kept.
struct Name {
  static constexpr std::size_t kKept = 64;
  std::string text;
  bool too_long = false;
  // Once a piece doesn't fit, the name stays marked, so a short piece after it can't make a cut
  // name look equal. Wanted names must fit in 64 bytes, since a longer one never matches.
  void add(std::string_view bytes) {
    if (too_long || text.size() + bytes.size() > kKept) {
      too_long = true;
      return;
    }
    text += bytes;
  }
  bool is(std::string_view wanted) const { return !too_long && text == wanted; }
};

// Encodes a code point read from an escape, so an escaped name compares equal to the same name
// written plainly: U+00E9 becomes the bytes C3 A9.
void append_utf8(Name& name, unsigned cp) {
  char out[4];
  std::size_t n = 0;
  if (cp < 0x80) {
    out[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out[n++] = static_cast<char>(0xC0 | (cp >> 6));
    out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out[n++] = static_cast<char>(0xE0 | (cp >> 12));
    out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out[n++] = static_cast<char>(0xF0 | (cp >> 18));
    out[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  name.add(std::string_view(out, n));
}

class Scanner {
 public:
  // Only views are kept, so the text and both names must outlive the scan. The finished outline
  // holds offsets alone, and these mean something only against the same text.
  Scanner(std::string_view text, std::string_view array_member, std::string_view element_member)
      : s_(text), array_member_(array_member), element_member_(element_member) {}

  Decoded<Outline> run() {
    skip_space();
    bool ok = peek() == '{' ? top_object() : value(0, nullptr);
    if (ok) {
      skip_space();
      if (i_ != s_.size()) ok = fail("characters after the document");
    }
    if (!ok) return std::unexpected(DecodeError{error_});
    // The result is moved out, so a scanner is good for one run.
    return std::move(out_);
  }

 private:
  // The end of the text reads as NUL, which no grammar rule accepts, so callers need no separate
  // end check. The string scan tests the position itself.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void skip_space() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }
  bool fail(std::string_view what) {
    error_ = std::string(what) + " at byte " + std::to_string(i_);
    return false;
  }
  bool expect(char c, std::string_view what) {
    skip_space();
    if (peek() != c) return fail(what);
    ++i_;
    return true;
  }

  // A value inside `open` containers; the text of its strings is added to `text` (when given).
  bool value(int open, std::size_t* text) {
    skip_space();
    switch (peek()) {
      case '{':
      case '[':
        // Counts the containers already open around this value, which bounds the recursion and
        // with it the stack used by hostile or broken nesting.
        if (open >= kMaxDepth) return fail("recursion limit exceeded");
        return peek() == '{' ? object(open + 1, text) : array(open + 1, text);
      case '"': return string(text, nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      // Any other character, including the end of the text, lands in number, which reports that a
      // value was expected.
      default: return number();
    }
  }

  // The items of an object or array whose opening bracket is next, separated by "," and closed
  // by `close`; `item` scans one.
  template <class Item>
  bool sequence(char close, std::string_view kind, Item&& item) {
    ++i_;
    skip_space();
    // The empty container is accepted only here. After a comma the loop demands another item, so
    // "[1,]" fails at the bracket.
    if (peek() == close) {
      ++i_;
      return true;
    }
    for (;;) {
      skip_space();
      if (!item()) return false;
      skip_space();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == close) {
        ++i_;
        return true;
      }
      return fail(std::string("expected ',' or '") + close + "' in " + std::string(kind));
    }
  }

  // The members of an object whose "{" is next; `on_member` sees each name and the place of its
  // value and scans the value itself, or answers false to have it scanned as any value.
  template <class OnMember>
  bool members(int open, std::size_t* text, OnMember&& on_member) {
    return sequence('}', "an object", [&] {
      if (peek() != '"') return fail("expected a member name");
      Name name;
      if (!string(text, &name)) return false;
      if (!expect(':', "expected ':' after a member name")) return false;
      skip_space();
      bool scanned = false;
      if (!on_member(name, scanned)) return false;
      return scanned || value(open, text);
    });
  }

  bool object(int open, std::size_t* text) {
    return members(open, text, [](const Name&, bool&) { return true; });
  }

  template <class OnElement>
  bool elements(int open, std::size_t* text, OnElement&& on_element) {
    return sequence(']', "an array", [&] { return on_element(open, text); });
  }

  bool array(int open, std::size_t* text) {
    return elements(open, text, [this](int o, std::size_t* t) { return value(o, t); });
  }

  bool top_object() {
    return members(1, nullptr, [this](const Name& name, bool& scanned) {
      // Takes the first member of that name whose value is an array; one with another kind of
      // value is scanned normally and the search goes on. Nested objects never reach this
      // callback, so only top-level members count.
      if (out_.array || !name.is(array_member_) || peek() != '[') return true;
      scanned = true;
      TextSpan span{i_, 0};
      // Two containers are open inside this array: the top-level object and the array itself. The
      // depth passed must match, or the nesting limit would shift for elements.
      if (!elements(2, nullptr, [this](int open, std::size_t*) { return element(open); })) return false;
      span.end = i_;
      out_.array = span;
      return true;
    });
  }

  bool element(int open) {
    ElementOutline e;
    e.span.begin = i_;
    e.is_object = peek() == '{';
    bool ok = false;
    if (e.is_object) {
      ok = members(open + 1, &e.text_bytes, [&](const Name& name, bool& scanned) {
        // The member is set only after its value has been scanned, and from then on later members
        // of the same name are treated as ordinary ones.
        if (e.member || !name.is(element_member_)) return true;
        scanned = true;
        const std::size_t begin = i_;
        // The same counter is passed on, so the text of the singled-out member is still part of
        // the element's total.
        if (!value(open + 1, &e.text_bytes)) return false;
        e.member = TextSpan{begin, i_};
        return true;
      });
    } else {
      ok = value(open, &e.text_bytes);
    }
    if (!ok) return false;
    e.span.end = i_;
    out_.elements.push_back(e);
    return true;
  }

  // A string whose opening quote is next; its text is counted into `text`, and kept in `name`.
  bool string(std::size_t* text, Name* name) {
    ++i_;
    std::size_t bytes = 0;
    for (;;) {
      if (i_ >= s_.size()) return fail("unterminated string");
      // Made unsigned so that bytes from 0x80 up don't turn negative and get caught by the control
      // character test.
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        break;
      }
      if (c < 0x20) return fail("control character in a string");
      if (c == '\\') {
        unsigned cp = 0;
        if (!escape(cp)) return false;
        bytes += utf8_length(cp);
        if (name) append_utf8(*name, cp);
        continue;
      }
      const std::size_t n =
          c < 0x80 ? 1 : detail::utf8_sequence(reinterpret_cast<const unsigned char*>(s_.data()) + i_, s_.size() - i_);
      // A length of zero marks a malformed or cut sequence; it has to stop here, since advancing
      // by zero would loop forever.
      if (n == 0) return fail("invalid UTF-8 in a string");
      if (name) name->add(s_.substr(i_, n));
      bytes += n;
      i_ += n;
    }
    if (text) *text += bytes;
    return true;
  }

  // The escape at the backslash that is next, as the code point it stands for.
  bool escape(unsigned& cp) {
    if (i_ + 1 >= s_.size()) return fail("unterminated string");
    const char e = s_[i_ + 1];
    switch (e) {
      case '"': cp = '"'; break;
      case '\\': cp = '\\'; break;
      case '/': cp = '/'; break;
      case 'b': cp = '\b'; break;
      case 'f': cp = '\f'; break;
      case 'n': cp = '\n'; break;
      case 'r': cp = '\r'; break;
      case 't': cp = '\t'; break;
      case 'u': {
        if (!hex4(i_ + 2, cp)) return false;
        // Steps over the backslash, the u and four digits before the surrogate checks, so their
        // errors name the byte after this escape.
        i_ += 6;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("a low surrogate without a high one");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          unsigned low = 0;
          if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u' || !hex4(i_ + 2, low) || low < 0xDC00 ||
              low > 0xDFFF) {
            return fail("a high surrogate without a low one");
          }
          i_ += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        return true;
      }
      default: return fail("invalid escape in a string");
    }
    i_ += 2;
    return true;
  }

  // Reads four digits at a given place without moving the position; the caller steps over them.
  bool hex4(std::size_t at, unsigned& out) {
    if (at + 4 > s_.size()) return fail("unterminated \\u escape");
    out = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int v = hex_value(s_[at + k]);
      if (v < 0) return fail("invalid \\u escape");
      out = out * 16 + static_cast<unsigned>(v);
    }
    return true;
  }

  bool literal(std::string_view word) {
    // Near the end substr returns a shorter piece, so a cut "tru" simply differs. Letters after a
    // full word, as in "truex", are refused by the caller, which finds no separator there.
    if (s_.substr(i_, word.size()) != word) return fail("invalid literal");
    i_ += word.size();
    return true;
  }

  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool number() {
    if (peek() == '-') ++i_;
    // A zero ends the integer part, so in "01" the 1 is left over and refused by whatever scans
    // next.
    if (peek() == '0') {
      ++i_;
    } else if (peek() >= '1' && peek() <= '9') {
      // The result can be ignored because a first digit has just been seen.
      digits();
    } else {
      return fail("expected a value");
    }
    if (peek() == '.') {
      ++i_;
      if (!digits()) return fail("expected digits after '.'");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!digits()) return fail("expected digits in an exponent");
    }
    return true;
  }

  std::string_view s_;
  std::string_view array_member_;
  std::string_view element_member_;
  std::size_t i_ = 0;
  std::string error_;
  Outline out_;
};

}  // namespace

Decoded<Outline> outline(std::string_view text, std::string_view array_member, std::string_view element_member) {
  return Scanner(text, array_member, element_member).run();
}

}  // namespace tess::json
