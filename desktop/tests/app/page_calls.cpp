#include "app/page_calls.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "contract/command_table.hpp"
#include "json/type_model.hpp"

namespace tess::app::page_sources {

namespace {

// The word before offset `at`, skipping white space ("from", "import", "invoke" ...).
std::string word_before(const std::string& text, std::size_t at) {
  std::size_t e = at;
  while (e > 0 && blank(text[e - 1])) --e;
  std::size_t b = e;
  while (b > 0 && ident_char(text[b - 1])) --b;
  return text.substr(b, e - b);
}

const std::map<std::string, std::string>& commands_by_camel_name() {
  static const std::map<std::string, std::string> by_camel = [] {
    std::map<std::string, std::string> m;
    for (const auto& def : contract::command_table()) m[json::camel_case(def.name)] = def.name;
    return m;
  }();
  return by_camel;
}

// One top-level statement of a module.
struct Chunk {
  std::size_t begin = 0, end = 0;  // offsets in the module's code
  std::vector<std::string> names;  // what it declares ("default" for an export default)
  bool on_load = false;            // it runs when the module loads (not a declaration only)
  bool links_only = false;         // an import or an export list: names, no code
  std::set<std::string> commands, shell_calls, refs;
  std::vector<fs::path> imported;  // modules it imports as it runs (import("x")): all of them counts
  std::vector<std::string> problems;
};

// Where an imported or re-exported name comes from. No module: a package, or a file that is no code.
struct Source {
  std::optional<fs::path> module;
  std::string name;  // "*": the whole module
};

struct Module {
  std::string rel;
  bool counts = true;     // lib/bindings.ts names every command and calls none
  bool transport = false;  // the shell's transports carry every window's calls
  Code code;
  std::vector<Chunk> chunks;
  std::map<std::string, std::vector<std::size_t>> declared;  // top-level name -> its chunks
  std::map<std::string, Source> imports;                     // local binding -> source
  std::map<std::string, std::string> exports;                // exported name -> local name
  std::map<std::string, Source> re_exports;                  // exported name -> source
  std::vector<fs::path> star_exports;
  std::vector<fs::path> loaded_with;  // modules loaded by this one (side-effect imports)
};

class Reader {
 public:
  explicit Reader(fs::path root) : root_(std::move(root)) {}

  Calls read_pages(const std::string& folder) {
    const fs::path pages = root_ / "pages" / folder;
    std::vector<fs::path> files;
    if (fs::is_directory(pages)) {
      for (const auto& e : fs::recursive_directory_iterator(pages)) {
        const auto name = e.path().filename().string();
        const auto ext = e.path().extension();
        if ((ext == ".ts" || ext == ".tsx") && name.find(".test.") == std::string::npos) files.push_back(e.path());
      }
    }
    std::sort(files.begin(), files.end());
    // The window's own pages count whole.
    for (const auto& f : files) everything_of(f);
    return std::move(out_);
  }

 private:
  // The module an import names, as a file under the root; none for packages and non-code files.
  std::optional<fs::path> resolve(const fs::path& from, const std::string& spec) const {
    fs::path base;
    if (spec.starts_with("@tessarine/shell/")) {
      base = root_ / "shell" / spec.substr(17);
    } else if (spec.starts_with(".")) {
      base = from.parent_path() / spec;
    } else {
      return std::nullopt;
    }
    base = base.lexically_normal();
    for (const fs::path& candidate : {base, fs::path(base.string() + ".ts"), fs::path(base.string() + ".tsx"),
                                      base / "index.ts", base / "index.tsx"}) {
      const auto ext = candidate.extension();
      if ((ext == ".ts" || ext == ".tsx") && fs::is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
  }

  Module& load(const fs::path& file) {
    if (auto it = modules_.find(file); it != modules_.end()) return it->second;
    Module& m = modules_[file];
    m.rel = file.lexically_relative(root_).generic_string();
    out_.files.insert(m.rel);
    m.counts = m.rel != "lib/bindings.ts";
    m.transport = m.rel.starts_with("shell/") && m.rel.ends_with("-transport.ts");
    if (!m.counts) return m;
    m.code = read_code(read_text(file));
    if (!m.code.balanced) out_.problems.push_back(m.rel + ": a string or template literal does not close");
    split(file, m);
    // The events of the application reach the pages through the shell's transport.
    if (m.rel == "shell/event.ts") {
      out_.shell_calls.insert("plugin:event|listen");
      out_.shell_calls.insert("plugin:event|unlisten");
    }
    // What runs as the module loads, and the modules it loads.
    const std::vector<fs::path> loaded = m.loaded_with;
    for (std::size_t i = 0; i < m.chunks.size(); ++i)
      if (m.chunks[i].on_load) visit(file, i);
    for (const auto& l : loaded) load(l);
    return modules_.at(file);
  }

  void everything_of(const fs::path& file) {
    Module& m = load(file);
    for (std::size_t i = 0; i < m.chunks.size(); ++i) visit(file, i);
  }

  void visit(const fs::path& file, std::size_t index) {
    if (!visited_.insert({file, index}).second) return;
    const Chunk chunk = modules_.at(file).chunks[index];
    out_.commands.insert(chunk.commands.begin(), chunk.commands.end());
    out_.shell_calls.insert(chunk.shell_calls.begin(), chunk.shell_calls.end());
    out_.problems.insert(out_.problems.end(), chunk.problems.begin(), chunk.problems.end());
    for (const auto& target : chunk.imported) everything_of(target);
    for (const auto& ref : chunk.refs) {
      const Module& m = modules_.at(file);
      if (auto d = m.declared.find(ref); d != m.declared.end()) {
        const std::vector<std::size_t> chunks = d->second;
        for (std::size_t c : chunks) visit(file, c);
      } else if (auto imp = m.imports.find(ref); imp != m.imports.end()) {
        const Source source = imp->second;
        if (source.module) demand(*source.module, source.name, m.rel);
      }
    }
  }

  // The exported `name` of `file`, as `by` imports it ("*": all of it).
  void demand(const fs::path& file, const std::string& name, const std::string& by) {
    Module& m = load(file);
    if (!m.counts) return;
    if (name == "*") {
      everything_of(file);
      return;
    }
    if (!provide(file, name, 0)) out_.problems.push_back(by + " imports " + name + ", which " + m.rel + " does not export");
  }

  bool provide(const fs::path& file, const std::string& name, int depth) {
    if (depth > 32) return false;
    Module& m = load(file);
    if (!m.counts) return true;
    if (auto e = m.exports.find(name); e != m.exports.end()) {
      const std::string local = e->second;
      if (auto d = m.declared.find(local); d != m.declared.end()) {
        const std::vector<std::size_t> chunks = d->second;
        for (std::size_t c : chunks) visit(file, c);
        return true;
      }
      if (auto imp = m.imports.find(local); imp != m.imports.end()) {
        const Source source = imp->second;
        if (source.module) return provide_or_all(*source.module, source.name, depth + 1);
        return true;
      }
      return false;
    }
    if (auto r = m.re_exports.find(name); r != m.re_exports.end()) {
      const Source source = r->second;
      if (!source.module) return true;
      return provide_or_all(*source.module, source.name, depth + 1);
    }
    const std::vector<fs::path> stars = m.star_exports;
    for (const auto& s : stars)
      if (provide(s, name, depth + 1)) return true;
    return false;
  }

  bool provide_or_all(const fs::path& file, const std::string& name, int depth) {
    if (name == "*") {
      everything_of(file);
      return true;
    }
    return provide(file, name, depth);
  }

  // --- splitting a module into its top-level statements ---

  // The offset of the next character that is not blank, from `at`.
  static std::size_t skip_blank(const std::string& t, std::size_t at, std::size_t end) {
    while (at < end && blank(t[at])) ++at;
    return at;
  }
  static std::string word_at(const std::string& t, std::size_t at, std::size_t end) {
    std::size_t e = at;
    while (e < end && ident_char(t[e])) ++e;
    return t.substr(at, e - at);
  }
  // The first literal that opens at or after `at`.
  static std::vector<Code::Literal>::const_iterator first_literal_from(const Module& m, std::size_t at) {
    return std::lower_bound(m.code.literals.begin(), m.code.literals.end(), at,
                            [](const Code::Literal& l, std::size_t a) { return l.at < a; });
  }
  // The literal that opens at `at`, if one does.
  const Code::Literal* literal_at(const Module& m, std::size_t at) const {
    auto it = first_literal_from(m, at);
    return it != m.code.literals.end() && it->at == at ? &*it : nullptr;
  }
  const Code::Literal* first_literal_after(const Module& m, std::size_t at, std::size_t end) const {
    auto it = first_literal_from(m, at);
    return it != m.code.literals.end() && it->at < end ? &*it : nullptr;
  }
  // The first literal in [at, end) right after the word "from": the module an import or an export
  // list names.
  const Code::Literal* from_literal(const Module& m, std::size_t at, std::size_t end) const {
    for (auto it = first_literal_from(m, at); it != m.code.literals.end() && it->at < end; ++it)
      if (word_before(m.code.text, it->at) == "from") return &*it;
    return nullptr;
  }

  // Statements begin at a line that starts at the top level with a word or a bracket that opens.
  void split(const fs::path& file, Module& m) {
    const std::string& t = m.code.text;
    std::vector<std::size_t> starts;
    int depth = 0;
    bool line_start = true;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const char ch = t[i];
      if (line_start && depth == 0 && !m.code.in_string[i] && (ident_start(ch) || ch == '(' || ch == '[' || ch == '@'))
        starts.push_back(i);
      line_start = ch == '\n';
      if (m.code.in_string[i]) continue;
      if (ch == '{' || ch == '(' || ch == '[') ++depth;
      if (ch == '}' || ch == ')' || ch == ']') --depth;
      if (depth < 0) {
        m.chunks.clear();
        out_.problems.push_back(m.rel + ": a bracket closes that never opened");
        return;
      }
    }
    if (depth != 0) out_.problems.push_back(m.rel + ": a bracket never closes");
    for (std::size_t k = 0; k < starts.size(); ++k) {
      Chunk c;
      c.begin = starts[k];
      c.end = k + 1 < starts.size() ? starts[k + 1] : t.size();
      classify(file, m, c);
      calls_in(file, m, c);
      m.chunks.push_back(std::move(c));
      for (const auto& n : m.chunks.back().names) m.declared[n].push_back(m.chunks.size() - 1);
    }
  }

  // What the statement is: an import, an export list, a declaration or code that runs on load.
  void classify(const fs::path& file, Module& m, Chunk& c) {
    const std::string& t = m.code.text;
    std::size_t at = c.begin;
    std::string w = word_at(t, at, c.end);
    if (w == "import") {
      c.links_only = true;
      read_import(file, m, c, at + w.size());
      return;
    }
    bool exported = false;
    if (w == "export") {
      exported = true;
      at = skip_blank(t, at + w.size(), c.end);
      if (at < c.end && (t[at] == '{' || t[at] == '*')) {
        c.links_only = true;
        read_export_list(file, m, c, at);
        return;
      }
      w = word_at(t, at, c.end);
      if (w == "type" || w == "interface") {
        // "export type { A } from ..." is a list; "export type A = ..." a declaration.
        const std::size_t after = skip_blank(t, at + w.size(), c.end);
        if (after < c.end && t[after] == '{') {
          c.links_only = true;
          read_export_list(file, m, c, after);
          return;
        }
      }
      if (w == "default") {
        c.names.push_back("default");
        m.exports["default"] = "default";
        at = skip_blank(t, at + w.size(), c.end);
        w = word_at(t, at, c.end);
      }
    }
    // Modifiers, then what is declared.
    while (w == "declare" || w == "async" || w == "abstract") {
      at = skip_blank(t, at + w.size(), c.end);
      w = word_at(t, at, c.end);
    }
    std::size_t name_at = skip_blank(t, at + w.size(), c.end);
    if (w == "function" && name_at < c.end && t[name_at] == '*') name_at = skip_blank(t, name_at + 1, c.end);
    const std::string name = word_at(t, name_at, c.end);
    if (w == "function" || w == "class" || w == "interface" || w == "type" || w == "enum") {
      if (!name.empty()) declare(m, c, name, exported);
    } else if (w == "const" || w == "let" || w == "var") {
      if (name == "enum") {
        const std::string enum_name = word_at(t, skip_blank(t, name_at + 4, c.end), c.end);
        declare(m, c, enum_name, exported);
      } else if (!name.empty()) {
        declare(m, c, name, exported);
        c.on_load = !deferred_initializer(t, name_at + name.size(), c.end);
      } else {
        // A destructuring: every name in the pattern, and its initializer runs at once.
        const std::size_t close = t.find_first_of("=", name_at);
        for (std::size_t i = name_at; i < std::min(close, c.end); ++i) {
          if (ident_start(t[i]) && (i == 0 || !ident_char(t[i - 1]))) declare(m, c, word_at(t, i, c.end), exported);
        }
        c.on_load = true;
      }
    } else if (c.names.empty()) {
      c.on_load = true;
    }
  }

  void declare(Module& m, Chunk& c, const std::string& name, bool exported) {
    c.names.push_back(name);
    if (exported) m.exports[name] = name;
  }

  // An initializer that only defines a function, or names one: nothing of it runs at load.
  static bool deferred_initializer(const std::string& t, std::size_t after_name, std::size_t end) {
    // The "=" of the declaration (after any type annotation, whose arrows are no "=").
    int depth = 0;
    std::size_t eq = std::string::npos;
    for (std::size_t i = after_name; i < end; ++i) {
      const char ch = t[i];
      if (ch == '(' || ch == '[' || ch == '{' || ch == '<') ++depth;
      if (ch == ')' || ch == ']' || ch == '}' || (ch == '>' && (i == 0 || t[i - 1] != '='))) --depth;
      if (ch == '=' && depth <= 0 && (i + 1 >= end || (t[i + 1] != '>' && t[i + 1] != '='))) {
        eq = i;
        break;
      }
    }
    if (eq == std::string::npos) return true;  // declared, not initialised
    std::size_t at = skip_blank(t, eq + 1, end);
    std::string w = word_at(t, at, end);
    if (w == "async") {
      at = skip_blank(t, at + w.size(), end);
      w = word_at(t, at, end);
    }
    if (w == "function") return true;
    if (at < end && t[at] == '(') {
      // An arrow function: "(...) =>", possibly with a return type before the arrow.
      int d = 0;
      std::size_t i = at;
      for (; i < end; ++i) {
        if (t[i] == '(') ++d;
        if (t[i] == ')' && --d == 0) break;
      }
      const std::size_t next = skip_blank(t, i + 1, end);
      if (t.compare(next, 2, "=>") == 0) return true;
      if (next < end && t[next] == ':') {
        const std::size_t arrow = t.find("=>", next);
        const std::size_t stop = t.find_first_of(";", next);
        return arrow != std::string::npos && arrow < std::min(stop, end);
      }
      return false;
    }
    if (!w.empty()) {
      // "x => ...", or an alias: a name or a member of one, and nothing else.
      std::size_t i = at + w.size();
      const std::size_t next = skip_blank(t, i, end);
      if (t.compare(next, 2, "=>") == 0) return true;
      while (i < end && (ident_char(t[i]) || t[i] == '.')) ++i;
      i = skip_blank(t, i, end);
      return i >= end || t[i] == ';';
    }
    return false;
  }

  void read_import(const fs::path& file, Module& m, Chunk& c, std::size_t at) {
    const std::string& t = m.code.text;
    at = skip_blank(t, at, c.end);
    if (const Code::Literal* lit = literal_at(m, at)) {
      // import "./x": loaded for what it does.
      if (auto target = resolve(file, lit->value)) m.loaded_with.push_back(*target);
      return;
    }
    if (word_at(t, at, c.end) == "type") {
      const std::size_t after = skip_blank(t, at + 4, c.end);
      if (after < c.end && (t[after] == '{' || t[after] == '*' || ident_start(t[after]))) return;  // types only
    }
    // The module: the literal after "from".
    const Code::Literal* spec = from_literal(m, at, c.end);
    if (spec == nullptr) {
      c.problems.push_back(m.rel + ": an import the reader could not follow");
      return;
    }
    const std::optional<fs::path> target = resolve(file, spec->value);
    const std::string clause = t.substr(at, spec->at - at);
    read_bindings(clause, [&](const std::string& imported, const std::string& local) {
      m.imports[local] = Source{target, imported};
    });
  }

  // Calls `bind(imported, local)` for each name of an import clause: "x", "{ a, b as c, type T }",
  // "* as ns", "x, { a }".
  template <class Bind>
  static void read_bindings(const std::string& clause, Bind bind) {
    std::size_t i = 0;
    auto word = [&] {
      while (i < clause.size() && blank(clause[i])) ++i;
      const std::size_t b = i;
      while (i < clause.size() && ident_char(clause[i])) ++i;
      return clause.substr(b, i - b);
    };
    while (i < clause.size()) {
      while (i < clause.size() && (blank(clause[i]) || clause[i] == ',')) ++i;
      if (i >= clause.size()) break;
      if (clause[i] == '*') {
        ++i;
        if (word() == "as") bind("*", word());
      } else if (clause[i] == '{') {
        ++i;
        while (i < clause.size() && clause[i] != '}') {
          std::string imported = word();
          if (imported == "type") {
            // "type T": a type, no value; "type as x" would be the name "type".
            const std::size_t save = i;
            const std::string next = word();
            if (!next.empty() && next != "as") {
              imported.clear();
            } else {
              i = save;
            }
          }
          std::string local = imported;
          const std::size_t save = i;
          if (word() == "as") {
            local = word();
          } else {
            i = save;
          }
          if (!imported.empty()) bind(imported, local);
          while (i < clause.size() && clause[i] != ',' && clause[i] != '}') ++i;
          if (i < clause.size() && clause[i] == ',') ++i;
        }
        ++i;
      } else {
        const std::string name = word();
        if (name.empty() || name == "from") break;
        bind("default", name);
      }
    }
  }

  void read_export_list(const fs::path& file, Module& m, Chunk& c, std::size_t at) {
    const std::string& t = m.code.text;
    const Code::Literal* from_spec = from_literal(m, at, c.end);
    const bool has_from = from_spec != nullptr;
    const std::optional<fs::path> from = has_from ? resolve(file, from_spec->value) : std::nullopt;
    if (t[at] == '*') {
      // export * from "x"; export * as ns from "x"
      const std::string clause = t.substr(at + 1, c.end - at - 1);
      std::size_t as = clause.find(" as ");
      if (as != std::string::npos && as < clause.find("from")) {
        const std::string name = word_at(clause, skip_blank(clause, as + 4, clause.size()), clause.size());
        m.re_exports[name] = Source{from, "*"};
      } else if (from) {
        m.star_exports.push_back(*from);
      }
      return;
    }
    const std::size_t close = t.find('}', at);
    read_bindings(t.substr(at, close + 1 - at), [&](const std::string& inner, const std::string& outer) {
      if (has_from) {
        m.re_exports[outer] = Source{from, inner};
      } else {
        m.exports[outer] = inner;
      }
    });
  }

  // The statement's commands, shell calls and the names it mentions.
  void calls_in(const fs::path& file, const Module& m, Chunk& c) const {
    const std::string& t = m.code.text;
    const bool shell_module = m.rel.starts_with("shell/");
    if (c.links_only) return;
    for (auto lit = first_literal_from(m, c.begin); lit != m.code.literals.end() && lit->at < c.end; ++lit) {
      if (!m.transport && lit->value.starts_with("plugin:")) c.shell_calls.insert(lit->value);
      // import("x"): the word before the parenthesis.
      std::size_t p = lit->at;
      while (p > 0 && blank(t[p - 1])) --p;
      if (p > 0 && t[p - 1] == '(' && word_before(t, p - 1) == "import")
        if (auto target = resolve(file, lit->value)) c.imported.push_back(*target);
    }
    for (std::size_t i = c.begin; i < c.end; ++i) {
      if (m.code.in_string[i] || !ident_start(t[i]) || (i > 0 && ident_char(t[i - 1]))) continue;
      const std::string w = word_at(t, i, c.end);
      const bool member = i > 0 && t[i - 1] == '.' && !(i >= 3 && t.compare(i - 3, 3, "...") == 0);
      if (!member) c.refs.insert(w);
      if (!m.transport && w == "invoke") invoke_at(m, c, i, shell_module);
      if (!m.transport && !shell_module && w == "commands" && !member) command_at(m, c, i);
      i += w.size() - 1;
    }
  }

  // invoke("name", ...) and invoke<T>("name", ...) with an own command's name.
  void invoke_at(const Module& m, Chunk& c, std::size_t at, bool shell_module) const {
    const std::string& t = m.code.text;
    std::size_t p = at + 6;
    if (p < t.size() && t[p] == '<') p = t.find('>', p) + 1;
    if (p == 0 || p >= t.size() || t[p] != '(') return;
    const Code::Literal* lit = first_literal_after(m, p, t.size());
    if (lit == nullptr) return;
    if (t.find_first_not_of(" \n\t", p + 1) != lit->at) {
      if (!shell_module) c.problems.push_back(m.rel + ": invoke with a name that is not a literal");
      return;
    }
    if (!lit->value.starts_with("plugin:")) c.commands.insert(lit->value);
  }

  // commands.<name>(...), the generated bindings.
  void command_at(const Module& m, Chunk& c, std::size_t at) const {
    const std::string& t = m.code.text;
    std::size_t p = at + 8;
    p = std::min(t.find_first_not_of(" \n\t\r", p), t.size());
    if (t.compare(p, 2, "?.") == 0) ++p;
    if (p >= t.size() || t[p] != '.') {
      // Anything but a member call (commands[name], a copy of the object) could reach any
      // command: the reader could not tell which.
      const bool harmless =
          p >= t.size() || t[p] == ',' || t[p] == '}' || word_before(t, at) == "import" || word_before(t, at) == "type";
      if (!harmless) c.problems.push_back(m.rel + ": `commands` used other than as commands.<name>(...)");
      return;
    }
    const std::size_t name_at = std::min(t.find_first_not_of(" \n\t\r", p + 1), t.size());
    const std::string member = word_at(t, name_at, t.size());
    const auto& by_camel = commands_by_camel_name();
    if (auto it = by_camel.find(member); it != by_camel.end()) {
      c.commands.insert(it->second);
    } else {
      c.problems.push_back(m.rel + ": commands." + member + " is no command");
    }
  }

  fs::path root_;
  std::map<fs::path, Module> modules_;
  std::set<std::pair<fs::path, std::size_t>> visited_;
  Calls out_;
};

}  // namespace

Calls calls_of_pages(const std::string& folder, const fs::path& root) { return Reader(root).read_pages(folder); }

}  // namespace tess::app::page_sources
