#pragma once
// What the pages of one window call, read from their sources: the program's own commands
// (`commands.<name>(...)` of the generated bindings, `invoke("name", ...)`) and the shell's calls
// ("plugin:<plugin>|<command>"). The pages' own folder counts whole; of every module they import,
// only what they use counts: the declarations the imported names lead to, what those refer to
// in turn (across modules, through re-exports), and each reached module's statements that run
// when it loads. A shared module whose other functions call more commands grants those to no
// window that does not use them.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tess::app::page_sources {

namespace fs = std::filesystem;

// The characters of names and the blanks between words, as the readers of the pages' code see
// them.
inline bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}
inline bool ident_start(char c) { return ident_char(c) && !(c >= '0' && c <= '9'); }
inline bool blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// src/ of the repository.
fs::path web_root();
std::string read_text(const fs::path& p);

// A source file read as code: comments blanked out, and its string literals with the offset of
// each (quotes excluded), so that words inside strings and comments are never taken for code.
// The expressions inside a template literal's "${...}" are code.
struct Code {
  std::string text;  // comments replaced by spaces; strings kept
  struct Literal {
    std::size_t at;  // offset of the opening quote
    std::string value;  // a template literal's text parts, without its expressions
  };
  std::vector<Literal> literals;
  std::vector<bool> in_string;  // per offset of `text`
  bool balanced = true;  // every bracket and string closes
};
Code read_code(const std::string& src);

struct Calls {
  std::set<std::string> commands;     // own commands, snake_case
  std::set<std::string> shell_calls;  // "plugin:<plugin>|<command>"
  std::vector<std::string> problems;  // calls (or code) the reader could not place
  std::set<std::string> files;        // every file read, relative to `root`
};

// The calls of the non-test sources of `root`/pages/`folder`/ and what they use of the modules
// they import. "@tessarine/shell/x" imports name `root`/shell/x; lib/bindings.ts is the command
// list itself and counts for nothing.
Calls calls_of_pages(const std::string& folder, const fs::path& root = web_root());

}  // namespace tess::app::page_sources
