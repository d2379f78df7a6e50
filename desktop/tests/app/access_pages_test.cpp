// The access table against the pages: each window's pages (src/pages/<window>/, and what they use
// of the shared modules they import) are read for the commands and shell calls they make. A page
// may call only what its window admits, and an overlay admits only what its pages call, so the
// table can neither fall behind the pages nor grant more than they use.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/access.hpp"
#include "app/page_calls.hpp"
#include "app/window_config.hpp"
#include "contract/command_table.hpp"
#include "support/temp_dir.hpp"

namespace tess::app {
namespace page_sources {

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
  // The assessment prompt generates cards and defers its session through the backlog's module,
  // and uses nothing else of it.
  const Calls assess = calls_of_pages("assess");
  EXPECT_TRUE(assess.files.contains("lib/backlog.ts"));
  for (const char* used : {"ai_generate_flashcards", "db_create_flashcards", "db_get_session_paragraphs",
                           "db_backlog_defer_session", "prefs_get"})
    EXPECT_TRUE(assess.commands.contains(used)) << used;
  for (const char* unused : {"db_backlog_list", "db_backlog_defer", "db_backlog_set_muted", "db_get_material_paragraphs"})
    EXPECT_FALSE(assess.commands.contains(unused)) << unused;
  // The main window's update check goes through the shell module of the updater.
  EXPECT_TRUE(calls_of_pages("main").shell_calls.contains("plugin:updater|check"));
  // The region outline has no script.
  const Calls frame = calls_of_pages("region-frame");
  EXPECT_TRUE(frame.files.empty());
}

// A page counts what it uses of a module, followed through aliases, re-exports, the module's own
// helpers and what runs when a module loads; never the module's other exports.
TEST(AccessPages, TheReaderCountsWhatAPageUsesOfAModule) {
  test_support::TempDir tmp;
  const fs::path root = tmp.path() / "src";
  auto write = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  };
  write("lib/bindings.ts", "export const commands = {};\n");
  write("lib/shared.ts",
        "import { commands } from \"./bindings\";\n"
        "import { fromElsewhere } from \"./other\";\n"
        "export { reExported } from \"./other\";\n"
        "\n"
        "// commands.dbClearLocalData() in a comment is no call.\n"
        "const label = `listing ${commands.dbCountSessions()} items`;\n"
        "function helper(): Promise<unknown> {\n"
        "  return commands.prefsGet();\n"
        "}\n"
        "export async function used(): Promise<void> {\n"
        "  await helper();\n"
        "  fromElsewhere();\n"
        "}\n"
        "export const alias = used;\n"
        "export async function unused(): Promise<void> {\n"
        "  await commands.dbBacklogList(20);\n"
        "}\n"
        "export const unusedArrow = async (id: string): Promise<void> => {\n"
        "  await commands.dbBacklogDefer(id);\n"
        "};\n");
  write("lib/other.ts",
        "import { commands } from \"./bindings\";\n"
        "export function fromElsewhere() {\n"
        "  return commands.trackingList();\n"
        "}\n"
        "export function reExported() {\n"
        "  return commands.tracking_list_is_no_command();\n"
        "}\n");
  write("pages/win/Page.tsx",
        "import { alias } from \"../../lib/shared\";\n"
        "import { commands } from \"../../lib/bindings\";\n"
        "export function Page() {\n"
        "  return <button onClick={() => void alias()}>Don't {commands.hudDismiss()}</button>;\n"
        "}\n");
  const Calls calls = calls_of_pages("win", root);
  EXPECT_EQ(calls.commands, (std::set<std::string>{"db_count_sessions", "hud_dismiss", "prefs_get", "tracking_list"}));
  EXPECT_TRUE(calls.problems.empty()) << joined({calls.problems.begin(), calls.problems.end()});

  // Importing the re-exported function brings its call, and its fault, along.
  write("pages/win/Page.tsx", "import { reExported } from \"../../lib/shared\";\nreExported();\n");
  const Calls again = calls_of_pages("win", root);
  ASSERT_EQ(again.problems.size(), 1u);
  EXPECT_NE(again.problems[0].find("commands.tracking_list_is_no_command is no command"), std::string::npos);
}

TEST(AccessPages, CodeReaderSkipsCommentsAndStrings) {
  const Code c = read_code("// commands.ping()\nconst a = \"commands.x // y\"; /* commands.z */ commands.dbGet()");
  EXPECT_EQ(c.text.find("commands.ping"), std::string::npos);
  EXPECT_EQ(c.text.find("commands.z"), std::string::npos);
  ASSERT_EQ(c.literals.size(), 1u);
  EXPECT_EQ(c.literals[0].value, "commands.x // y");
  EXPECT_TRUE(c.in_string[c.text.find("commands.x")]);
  EXPECT_FALSE(c.in_string[c.text.find("commands.dbGet")]);
  // A template literal's expressions are code; an apostrophe after a word opens no string.
  const Code t = read_code("const s = `a ${f({x: `b ${g()}`})} c`; <p>Don't {h()}</p>");
  EXPECT_TRUE(t.balanced);
  ASSERT_EQ(t.literals.size(), 2u);
  EXPECT_EQ(t.literals[0].value, "a  c");
  EXPECT_EQ(t.literals[1].value, "b ");
  EXPECT_FALSE(t.in_string[t.text.find("f(")]);
  EXPECT_FALSE(t.in_string[t.text.find("g(")]);
  EXPECT_FALSE(t.in_string[t.text.find("h(")]);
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
