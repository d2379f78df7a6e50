// The access table against the pages: each window's pages (src/pages/<window>/ and the shared
// modules they import, followed through their imports) are read for the commands and shell calls
// they make. A page may call only what its window admits, and an overlay admits only what its
// pages call, so the table can neither fall behind the pages nor grant more than they use.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/access.hpp"
#include "app/window_config.hpp"
#include "contract/command_table.hpp"

namespace tess::app {
namespace page_sources {

namespace fs = std::filesystem;

fs::path web_root() { return fs::weakly_canonical(fs::path(TESSARINE_SOURCE_DIR) / ".." / ".." / "src"); }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// A source file read as code: comments blanked out, and its string literals with the offset of
// each (quotes excluded), so that words inside strings and comments are never taken for code.
struct Code {
  std::string text;  // comments replaced by spaces; strings kept
  struct Literal {
    std::size_t at;  // offset of the opening quote
    std::string value;
  };
  std::vector<Literal> literals;
  std::vector<bool> in_string;  // per offset of `text`
};

Code read_code(const std::string& src) {
  Code c;
  c.text = src;
  c.in_string.assign(src.size(), false);
  std::size_t i = 0;
  while (i < src.size()) {
    const char ch = src[i];
    if (ch == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') c.text[i++] = ' ';
    } else if (ch == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      const std::size_t end = src.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? src.size() : end + 2;
      for (; i < stop; ++i)
        if (c.text[i] != '\n') c.text[i] = ' ';
    } else if (ch == '"' || ch == '\'' || ch == '`') {
      const std::size_t open = i++;
      std::string value;
      while (i < src.size() && src[i] != ch) {
        if (src[i] == '\\' && i + 1 < src.size()) value += src[i++];
        if (ch != '`' && src[i] == '\n') break;  // not a string after all
        value += src[i++];
      }
      for (std::size_t k = open; k <= i && k < src.size(); ++k) c.in_string[k] = true;
      c.literals.push_back({open, std::move(value)});
      ++i;
    } else {
      ++i;
    }
  }
  return c;
}

// The word before offset `at`, skipping white space ("from", "import", "invoke" ...).
std::string word_before(const std::string& text, std::size_t at) {
  std::size_t e = at;
  while (e > 0 && (text[e - 1] == ' ' || text[e - 1] == '\n' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  std::size_t b = e;
  while (b > 0 && ident_char(text[b - 1])) --b;
  return text.substr(b, e - b);
}

// The module an import names, as a file under the web root; none for packages and non-code files.
std::optional<fs::path> resolve(const fs::path& from, const std::string& spec) {
  fs::path base;
  if (spec.starts_with("@tessarine/shell/")) {
    base = web_root() / "shell" / spec.substr(17);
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

// "db_get_due_flashcards" -> "dbGetDueFlashcards", as the bindings name it.
std::string camel(std::string_view snake) {
  std::string out;
  bool upper = false;
  for (char ch : snake) {
    if (ch == '_') {
      upper = true;
      continue;
    }
    out += upper && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
    upper = false;
  }
  return out;
}

struct Calls {
  std::set<std::string> commands;     // own commands, snake_case
  std::set<std::string> shell_calls;  // "plugin:<plugin>|<command>"
  std::vector<std::string> problems;  // calls the reader could not place
  std::set<std::string> files;        // every file read, relative to the web root
};

// Reads the non-test sources of src/pages/<folder>/ and everything they import.
Calls calls_of_pages(const std::string& folder) {
  std::map<std::string, std::string> by_camel;
  for (const auto& def : contract::command_table()) by_camel[camel(def.name)] = def.name;

  Calls out;
  std::vector<fs::path> todo;
  const fs::path pages = web_root() / "pages" / folder;
  if (fs::is_directory(pages)) {
    for (const auto& e : fs::recursive_directory_iterator(pages)) {
      const auto name = e.path().filename().string();
      const auto ext = e.path().extension();
      if ((ext == ".ts" || ext == ".tsx") && name.find(".test.") == std::string::npos) todo.push_back(e.path());
    }
  }
  std::set<fs::path> seen;
  while (!todo.empty()) {
    const fs::path file = todo.back();
    todo.pop_back();
    if (!seen.insert(file).second) continue;
    const std::string rel = file.lexically_relative(web_root()).generic_string();
    out.files.insert(rel);
    // The generated bindings name every command; what counts is which of them a page calls.
    if (rel == "lib/bindings.ts") continue;
    const Code code = read_code(read_text(file));
    const bool shell_module = rel.starts_with("shell/");
    // The transports carry every window's calls; what a window calls through them is read from
    // the modules that use them.
    const bool transport = shell_module && rel.ends_with("-transport.ts");
    if (rel == "shell/event.ts") {
      out.shell_calls.insert("plugin:event|listen");
      out.shell_calls.insert("plugin:event|unlisten");
    }
    for (const auto& lit : code.literals) {
      const std::string before = word_before(code.text, lit.at);
      if (before == "from" || before == "import") {
        if (auto next = resolve(file, lit.value)) todo.push_back(*next);
      } else if (before.empty() && lit.at > 0) {
        // import("x"): the word before the parenthesis.
        std::size_t p = lit.at;
        while (p > 0 && (code.text[p - 1] == ' ' || code.text[p - 1] == '\n')) --p;
        if (p > 0 && code.text[p - 1] == '(' && word_before(code.text, p - 1) == "import") {
          if (auto next = resolve(file, lit.value)) todo.push_back(*next);
        }
      }
      if (!transport && lit.value.starts_with("plugin:")) out.shell_calls.insert(lit.value);
    }
    if (transport) continue;
    // invoke("name", ...) and invoke<T>("name", ...) with an own command's name.
    for (std::size_t at = code.text.find("invoke"); at != std::string::npos; at = code.text.find("invoke", at + 6)) {
      if (code.in_string[at] || (at > 0 && ident_char(code.text[at - 1])) || ident_char(code.text[at + 6])) continue;
      std::size_t p = at + 6;
      if (p < code.text.size() && code.text[p] == '<') p = code.text.find('>', p) + 1;
      if (p == 0 || p >= code.text.size() || code.text[p] != '(') continue;
      auto lit = std::find_if(code.literals.begin(), code.literals.end(), [&](const auto& l) { return l.at > p; });
      if (lit == code.literals.end()) continue;
      if (code.text.find_first_not_of(" \n\t", p + 1) != lit->at) {
        if (!shell_module) out.problems.push_back(rel + ": invoke with a name that is not a literal");
        continue;
      }
      if (!lit->value.starts_with("plugin:")) out.commands.insert(lit->value);
    }
    if (shell_module) continue;
    // commands.<name>(...), the generated bindings.
    for (std::size_t at = code.text.find("commands"); at != std::string::npos;
         at = code.text.find("commands", at + 8)) {
      if (code.in_string[at] || (at > 0 && ident_char(code.text[at - 1]))) continue;
      std::size_t p = at + 8;
      if (p < code.text.size() && ident_char(code.text[p])) continue;
      p = std::min(code.text.find_first_not_of(" \n\t\r", p), code.text.size());
      if (code.text.compare(p, 2, "?.") == 0) ++p;
      if (p >= code.text.size() || code.text[p] != '.') {
        // Anything but a member call (commands[name], a copy of the object) could reach any
        // command: the reader could not tell which.
        const bool harmless = p >= code.text.size() || code.text[p] == ',' || code.text[p] == '}' ||
                              word_before(code.text, at) == "import";
        if (!harmless) out.problems.push_back(rel + ": `commands` used other than as commands.<name>(...)");
        continue;
      }
      const std::size_t name_at = std::min(code.text.find_first_not_of(" \n\t\r", p + 1), code.text.size());
      std::size_t e = name_at;
      while (e < code.text.size() && ident_char(code.text[e])) ++e;
      const std::string member = code.text.substr(name_at, e - name_at);
      auto it = by_camel.find(member);
      if (it == by_camel.end()) {
        out.problems.push_back(rel + ": commands." + member + " is no command");
        continue;
      }
      out.commands.insert(it->second);
    }
  }
  return out;
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "(none)" : out;
}

// The folder under src/pages/ that holds a window's page code: its label.
TEST(AccessPages, EveryCallOfEachWindowsPagesIsAdmittedAndOverlaysAdmitNothingElse) {
  ASSERT_TRUE(fs::is_directory(web_root() / "pages")) << web_root();
  for (const auto& window : app_config().windows) {
    SCOPED_TRACE(window.label);
    const WindowAccess* access = access_of(window.label);
    ASSERT_NE(access, nullptr) << "the access table has no entry for the window " << window.label;
    const Calls calls = calls_of_pages(window.label);
    EXPECT_TRUE(calls.problems.empty()) << joined({calls.problems.begin(), calls.problems.end()});

    std::set<std::string> refused, unused;
    for (const auto& c : calls.commands)
      if (!admit_command(window.label, "tessarine://app", c)) refused.insert(c);
    for (const auto& c : calls.shell_calls)
      if (!admit_shell_call(window.label, "tessarine://app", c)) refused.insert(c);
    EXPECT_TRUE(refused.empty()) << "the pages of the window \"" << window.label << "\" call " << joined(refused)
                                 << ", which desktop/src/app/access.cpp does not admit for it";
    if (!access->every_command) {
      for (auto c : access->commands)
        if (!calls.commands.contains(std::string(c))) unused.insert(std::string(c));
    }
    if (window.label != "main") {
      for (const auto& c : access->shell_calls)
        if (!calls.shell_calls.contains(c)) unused.insert(c);
    }
    EXPECT_TRUE(unused.empty()) << "desktop/src/app/access.cpp admits " << joined(unused) << " for the window \""
                                << window.label << "\", whose pages never call it";
  }
}

TEST(AccessPages, TheReaderFindsTheCallsOfAPage) {
  // The tracker's own module, its shared modules and the shell module behind its events.
  const Calls tracker = calls_of_pages("tracker");
  EXPECT_TRUE(tracker.files.contains("pages/tracker/Tracker.tsx"));
  EXPECT_TRUE(tracker.files.contains("lib/events.ts"));
  EXPECT_TRUE(tracker.files.contains("shell/event.ts"));
  EXPECT_TRUE(tracker.commands.contains("tracking_resolve"));
  EXPECT_TRUE(tracker.commands.contains("media_open_audio_permission"));
  EXPECT_TRUE(tracker.shell_calls.contains("plugin:event|listen"));
  // The assessment prompt calls the backlog's commands through a shared module.
  EXPECT_TRUE(calls_of_pages("assess").commands.contains("ai_generate_flashcards"));
  // The main window's update check goes through the shell module of the updater.
  EXPECT_TRUE(calls_of_pages("main").shell_calls.contains("plugin:updater|check"));
  // The region outline has no script.
  const Calls frame = calls_of_pages("region-frame");
  EXPECT_TRUE(frame.files.empty());
}

TEST(AccessPages, CodeReaderSkipsCommentsAndStrings) {
  const Code c = read_code("// commands.ping()\nconst a = \"commands.x // y\"; /* commands.z */ commands.dbGet()");
  EXPECT_EQ(c.text.find("commands.ping"), std::string::npos);
  EXPECT_EQ(c.text.find("commands.z"), std::string::npos);
  ASSERT_EQ(c.literals.size(), 1u);
  EXPECT_EQ(c.literals[0].value, "commands.x // y");
  EXPECT_TRUE(c.in_string[c.text.find("commands.x")]);
  EXPECT_FALSE(c.in_string[c.text.find("commands.dbGet")]);
}

}  // namespace page_sources

TEST(Access, OverlaysCannotReachTheMainWindowsCommands) {
  constexpr std::string_view own = "tessarine://app";
  for (std::string_view window : {"hud", "tracker", "region", "region-frame", "assess"}) {
    for (std::string_view command : {"debug_capture_blocks", "db_clear_local_data", "db_delete_material", "prefs_set",
                                     "tracking_forget_app", "media_stt_remove", "ping"}) {
      auto refused = admit(window, own, command);
      ASSERT_FALSE(refused) << window << " " << command;
      EXPECT_EQ(refused.error().text(), not_allowed_text(command));
    }
    EXPECT_FALSE(admit(window, own, "plugin:updater|check")) << window;
    EXPECT_FALSE(admit(window, own, "plugin:process|restart")) << window;
  }
  EXPECT_TRUE(admit("main", own, "debug_capture_blocks"));
  // Every own command from the main window.
  for (const auto& def : contract::command_table()) EXPECT_TRUE(admit("main", own, def.name)) << def.name;
  // The region outline calls nothing at all (it gets no channel), the region picker no shell call.
  EXPECT_FALSE(admit("region-frame", own, "capture_region_pending"));
  EXPECT_FALSE(calls_anything("region-frame"));
  EXPECT_TRUE(calls_anything("region"));
  EXPECT_FALSE(admit("region", own, "plugin:event|listen"));
  EXPECT_TRUE(admit("region", own, "capture_region_pending"));
  // A label that is no window of the application.
  EXPECT_FALSE(admit("regionframe", own, "capture_region_pending"));
}

TEST(Access, CallSizeByWindow) {
  const std::size_t mib = 1024 * 1024;
  // A scanned frame of 1600 x 1600 pixels, as base64 in its call, passes in the main window.
  const std::size_t frame_call = (1600 * 1600 * 4 + 2) / 3 * 4 + 200;
  EXPECT_TRUE(admit_call_size("main", "scan_frame", frame_call));
  EXPECT_TRUE(admit_call_size("assess", "ai_generate_flashcards", 200 * 16 * 1024 + 4096));
  for (const auto& w : access_table()) {
    SCOPED_TRACE(w.window);
    EXPECT_TRUE(admit_call_size(w.window, "x", w.max_call_chars));
    auto refused = admit_call_size(w.window, "x", w.max_call_chars + 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput);
    EXPECT_TRUE(refused.error().text().starts_with("this request is too large")) << refused.error().text();
    EXPECT_LE(w.max_call_chars, 24 * mib);
  }
  // The shell's own calls carry little.
  EXPECT_FALSE(admit_call_size("main", "plugin:event|emit", 2 * mib));
  EXPECT_EQ(admit_call_size("tracker", "tracking_resolve", 9 * mib).error().text(),
            "this request is too large (9.4 MB; a call from this window may carry at most 8.4 MB)");
  EXPECT_EQ(call_too_large("tracker", "tracking_resolve").text(),
            "this request is too large: a call from this window may carry at most 8.4 MB");
  // One message carries at most one part; the pages' transport cuts its parts to that size.
  EXPECT_TRUE(admit_message_size(kMaxMessageChars));
  EXPECT_EQ(admit_message_size(300 * 1024).error().text(),
            "this request was sent in one piece of 307 KB; anything above 262 KB must come in parts");
  const std::string transport =
      page_sources::read_text(page_sources::web_root() / "shell" / "qwebchannel-transport.ts");
  EXPECT_NE(transport.find("export const PART_CHARS = " + std::to_string(kMaxMessageChars / 1024) + " * 1024;"),
            std::string::npos)
      << "the pages' transport cuts its parts to another size than the shell takes";
}

TEST(Access, DevelopmentOriginOnlyInDevelopmentBuilds) {
  EXPECT_TRUE(is_app_origin("tessarine://app"));
  EXPECT_TRUE(is_app_origin("tessarine://app/"));
  EXPECT_FALSE(is_app_origin("tessarine://app.evil"));
  EXPECT_FALSE(is_app_origin("https://evil.example"));
  EXPECT_EQ(is_app_origin("http://localhost:1420"), TESSARINE_DEV_SERVER == 1);
}

TEST(WindowConfig, ThePolicyAdmitsNoLoopbackOriginAndTheBrowserTestsServeTheSame) {
  const std::string& policy = app_config().content_security_policy;
  EXPECT_EQ(policy.find("localhost"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("http"), std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
  const std::string server = page_sources::read_text(page_sources::web_root() / "browser-tests" / "server.ts");
  EXPECT_NE(server.find("\"" + policy + "\""), std::string::npos)
      << "src/browser-tests/server.ts serves another policy than the application";
}

}  // namespace tess::app
