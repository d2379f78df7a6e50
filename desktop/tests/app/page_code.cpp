#include "app/page_calls.hpp"

#include <fstream>
#include <sstream>
#include <string_view>

namespace tess::app::page_sources {

fs::path web_root() { return fs::weakly_canonical(fs::path(TESSARINE_SOURCE_DIR) / ".." / ".." / "src"); }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// Whether a "/" at `at` can open a regular expression: where an operand is expected, after an
// operator, an opening bracket, a separator or a keyword; never after a name, a number or a
// closing bracket (a division), nor after "<" or "}" (the pages' JSX: "</p>", "{x} />").
bool regex_may_start(const std::string& text, std::size_t at) {
  std::size_t p = at;
  while (p > 0 && blank(text[p - 1])) --p;
  if (p == 0) return true;
  const char prev = text[p - 1];
  if (ident_char(prev)) {
    std::size_t b = p;
    while (b > 0 && ident_char(text[b - 1])) --b;
    const std::string word = text.substr(b, p - b);
    for (const char* k : {"return", "typeof", "case", "do", "else", "in", "of", "new", "delete", "void", "throw",
                          "yield", "await"})
      if (word == k) return true;
    return false;
  }
  if (prev == '>') return p >= 2 && text[p - 2] == '=';  // after an arrow
  return std::string_view("(,=:[!&|?{;+-*%~^").find(prev) != std::string_view::npos;
}

}  // namespace

Code read_code(const std::string& src) {
  Code c;
  c.text = src;
  c.in_string.assign(src.size(), false);
  // Open template literals: the literal each belongs to, and the braces open in its current
  // "${...}" expression (none: in the literal's text).
  struct Template {
    std::size_t literal;
    std::optional<int> braces;
  };
  std::vector<Template> open;
  std::size_t i = 0;
  while (i < src.size()) {
    const char ch = src[i];
    if (!open.empty() && !open.back().braces) {
      // Text of a template literal.
      c.in_string[i] = true;
      auto& value = c.literals[open.back().literal].value;
      if (ch == '\\' && i + 1 < src.size()) {
        c.in_string[i + 1] = true;
        value += src.substr(i, 2);
        i += 2;
      } else if (ch == '`') {
        open.pop_back();
        ++i;
      } else if (ch == '$' && i + 1 < src.size() && src[i + 1] == '{') {
        c.in_string[i + 1] = true;
        open.back().braces = 0;
        i += 2;
      } else {
        value += ch;
        ++i;
      }
      continue;
    }
    if (ch == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') c.text[i++] = ' ';
    } else if (ch == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      const std::size_t end = src.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? src.size() : end + 2;
      for (; i < stop; ++i)
        if (c.text[i] != '\n') c.text[i] = ' ';
    } else if (ch == '/' && regex_may_start(c.text, i)) {
      // A regular expression literal: its slashes, quotes and brackets are no code.
      std::size_t k = i + 1;
      bool in_class = false;
      while (k < src.size() && src[k] != '\n' && (in_class || src[k] != '/')) {
        if (src[k] == '\\') ++k;
        else if (src[k] == '[') in_class = true;
        else if (src[k] == ']') in_class = false;
        ++k;
      }
      if (k < src.size() && src[k] == '/') {
        for (std::size_t j = i; j <= k; ++j) c.in_string[j] = true;
        i = k + 1;
      } else {
        ++i;  // a division after all
      }
    } else if (ch == '`') {
      c.in_string[i] = true;
      c.literals.push_back({i, {}});
      open.push_back({c.literals.size() - 1, std::nullopt});
      ++i;
    } else if ((ch == '"' || ch == '\'') && !(i > 0 && ident_char(src[i - 1]))) {
      // (A quote right after a word is no string: an apostrophe in JSX text.)
      const std::size_t start = i++;
      std::string value;
      while (i < src.size() && src[i] != ch) {
        if (src[i] == '\\' && i + 1 < src.size()) value += src[i++];
        if (src[i] == '\n') break;  // not a string after all
        value += src[i++];
      }
      for (std::size_t k = start; k <= i && k < src.size(); ++k) c.in_string[k] = true;
      c.literals.push_back({start, std::move(value)});
      ++i;
    } else {
      if (!open.empty()) {
        // Code of a "${...}" expression: its closing brace returns to the literal's text.
        auto& braces = *open.back().braces;
        if (ch == '{') ++braces;
        if (ch == '}' && braces-- == 0) {
          c.in_string[i] = true;
          open.back().braces.reset();
        }
      }
      ++i;
    }
  }
  c.balanced = open.empty();
  return c;
}

}  // namespace tess::app::page_sources
