/*
 * Checks which program an opener starts, with which arguments and environment, and when a request
 * is refused instead. Shell scripts in temporary folders stand in for the real programs and write
 * down what they were given; since the opener does not wait for them, the tests poll for the
 * written file. A script writes under a .tmp name and renames it at the end, so a file that can be
 * seen is complete. The choice of settings program and the PATH lookup are also tested directly,
 * without starting anything.
 */
#include "platform/opener/opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "support/eventually.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tess::platform::opener {
namespace {

namespace fs = std::filesystem;

// A stand-in for xdg-open that writes its arguments, one per line, into a file.
class FakeProgram {
 public:
  // The script puts each argument on its own line, so an argument split at a space would show up
  // as two lines. The stream is a temporary, closed at the end of its statement; Linux refuses to
  // run a file that is still open for writing.
  FakeProgram() {
    program_ = dir_ / "fake-open";
    std::ofstream(program_) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir_ / "args").string()
                            << ".tmp\"\nmv \"" << (dir_ / "args").string() << ".tmp\" \"" << (dir_ / "args").string()
                            << "\"\n";
    ::chmod(program_.c_str(), 0755);
  }
  std::string program() const { return program_.string(); }
  // Waits for the program to have run; the opener does not wait for it.
  std::string args() const {
    // The final name appears only through the script's rename, so its existence means that the
    // arguments are all there. If the file is missing after the wait, the result is an empty
    // string and the caller's comparison fails.
    test_support::eventually([&] { return fs::exists(dir_ / "args"); });
    std::ifstream in(dir_ / "args");
    std::stringstream s;
    s << in.rdbuf();
    // Without the removal, the next call would find this run's file at once and return old
    // arguments. Call this once after each request.
    fs::remove(dir_ / "args");
    return s.str();
  }

 private:
  // Must stay above dir_, which is bound to its path: members are initialized in the order of
  // declaration.
  test_support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
  fs::path program_;
};

// The address holds a space, a command substitution and a semicolon. A shell would split it and
// run touch; a single unchanged line shows that none took part.
TEST(XdgOpener, HandsOverOneArgumentWithoutAShell) {
  FakeProgram fake;
  XdgOpener opener(fake.program());
  ASSERT_TRUE(opener.open_url("https://example.org/a b?x=$(touch pwned);y"));
  EXPECT_EQ(fake.args(), "https://example.org/a b?x=$(touch pwned);y\n");
  // Revealing hands over the folder that holds the file, while open_file below hands over the file
  // itself.
  ASSERT_TRUE(opener.reveal_file("/srv/docs/paper one.pdf"));
  EXPECT_EQ(fake.args(), "/srv/docs\n");
  ASSERT_TRUE(opener.open_file("/srv/docs/paper one.pdf"));
  EXPECT_EQ(fake.args(), "/srv/docs/paper one.pdf\n");
}

// Two kinds of refusal: a program that cannot be started is Internal and comes with a text, a
// target that must not be passed on is InvalidInput.
TEST(XdgOpener, Refusals) {
  XdgOpener missing("/nonexistent/tessarine-no-such-opener");
  auto st = missing.open_url("https://example.org");
  ASSERT_FALSE(st);
  EXPECT_THAT(st, ErrorIs(ErrorKind::Internal));
  EXPECT_FALSE(st.error().text().empty());

  FakeProgram fake;
  XdgOpener opener(fake.program());
  // A target that begins with a dash could be taken for an option by the started program, and an
  // empty one names nothing to open.
  for (const char* bad : {"--help", "-x", ""}) {
    auto r = opener.open_url(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_THAT(r, ErrorIs(ErrorKind::InvalidInput));
  }
}

// The desktop's name limits the choice before the installed programs count: on X-Cinnamon the
// request is refused although gnome-control-center is there. A known desktop without its program
// gets a different message from a desktop without such a page.
TEST(SettingsCommand, TheDesktopsOwnPanelOrASentence) {
  struct Case {
    SettingsPage page;
    std::string_view desktop;
    std::vector<std::string_view> installed;
    std::vector<std::string> command;  // empty: refused
    std::string_view says;             // part of the refusal
  };
  const std::vector<Case> cases = {
      {SettingsPage::Accessibility, "GNOME", {"gnome-control-center"}, {"gnome-control-center", "universal-access"}, ""},
      {SettingsPage::Sound, "ubuntu:GNOME", {"gnome-control-center"}, {"gnome-control-center", "sound"}, ""},
      {SettingsPage::Sound, "KDE", {"systemsettings"}, {"systemsettings", "kcm_pulseaudio"}, ""},
      // Plasma 5 under its older program name.
      {SettingsPage::Accessibility, "KDE", {"kcmshell5"}, {"kcmshell5", "kcm_access"}, ""},
      {SettingsPage::Accessibility, "xfce", {"xfce4-accessibility-settings"}, {"xfce4-accessibility-settings"}, ""},
      {SettingsPage::Sound, "XFCE", {"pavucontrol"}, {"pavucontrol"}, ""},
      // The first desktop named that Tessarine knows and that has its program decides.
      {SettingsPage::Sound, "Budgie:GNOME", {"gnome-control-center"}, {"gnome-control-center", "sound"}, ""},
      {SettingsPage::Sound, "GNOME", {}, {}, "its settings program (gnome-control-center) is not installed"},
      {SettingsPage::Sound, "XFCE", {"xfce4-accessibility-settings"}, {}, "is not installed"},
      {SettingsPage::Accessibility, "X-Cinnamon", {"gnome-control-center"}, {}, "This desktop has no accessibility settings page"},
      {SettingsPage::Sound, "", {"gnome-control-center"}, {}, "This desktop has no sound settings page"},
      {SettingsPage::ScreenRecording, "GNOME", {"gnome-control-center"}, {}, "no screen recording settings page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(settings_page_name(c.page)) + " on \"" + std::string(c.desktop) + "\"");
    // Answers from the table's row instead of the real PATH, so the outcome does not depend on
    // what the machine has installed.
    auto installed = [&](std::string_view p) {
      return std::find(c.installed.begin(), c.installed.end(), p) != c.installed.end();
    };
    auto command = settings_command(c.page, c.desktop, installed);
    if (c.command.empty()) {
      ASSERT_FALSE(command);
      EXPECT_EQ(command.error().kind(), ErrorKind::Internal);
      EXPECT_NE(command.error().text().find(c.says), std::string::npos) << command.error().text();
      // The ms-settings scheme belongs to Windows, so it must not turn up in a message about these
      // desktops.
      EXPECT_EQ(command.error().text().find("ms-settings"), std::string::npos);
    } else {
      ASSERT_TRUE(command) << command.error().text();
      EXPECT_EQ(*command, c.command);
    }
  }
}

TEST(OnPath, OnlyAnExecutableFileInOneOfTheFolders) {
  test_support::TempDir bin;
  std::ofstream(bin.path() / "tool") << "#!/bin/sh\n";
  ::chmod((bin.path() / "tool").c_str(), 0755);
  std::ofstream(bin.path() / "plain") << "text\n";
  ::chmod((bin.path() / "plain").c_str(), 0644);
  // A folder normally carries execute bits too, so testing for those bits alone would accept it.
  fs::create_directory(bin.path() / "folder");
  const std::string dir = bin.path().string();

  EXPECT_TRUE(on_path("tool", dir));
  EXPECT_TRUE(on_path("tool", "/nonexistent:" + dir));  // a later folder
  EXPECT_TRUE(on_path("tool", "::" + dir + ":"));        // empty fields are skipped
  EXPECT_FALSE(on_path("tool", "/nonexistent"));
  EXPECT_FALSE(on_path("tool", ""));
  EXPECT_FALSE(on_path("plain", dir));   // not executable
  EXPECT_FALSE(on_path("folder", dir));  // not a file
  EXPECT_FALSE(on_path("", dir));
  // Joined to the parent folder, this name does lead to the executable: for /tmp/abc it is
  // abc/tool looked up in /tmp. It is refused because a name with a slash is not a plain program
  // name.
  EXPECT_FALSE(on_path(bin.path().filename().string() + "/tool", bin.path().parent_path().string()));  // a path
}

TEST(XdgOpener, OpensTheSettingsPanelWithTheDesktopsProgram) {
  // A stand-in gnome-control-center on PATH that writes its arguments down.
  test_support::TempDir bin;
  const fs::path args = bin.path() / "args";
  const fs::path program = bin.path() / "gnome-control-center";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << args.string() << ".tmp\"\nmv \""
                         << args.string() << ".tmp\" \"" << args.string() << "\"\n";
  ::chmod(program.c_str(), 0755);
  test_support::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
  test_support::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");

  // This program does not exist, so the success below shows that settings requests do not go
  // through it.
  XdgOpener opener("/nonexistent/xdg-open");
  ASSERT_TRUE(opener.open_settings(SettingsPage::Sound));
  test_support::eventually([&] { return fs::exists(args); });
  std::ifstream in(args);
  std::stringstream said;
  said << in.rdbuf();
  EXPECT_EQ(said.str(), "sound\n");

  // No such page on this desktop: nothing is started.
  auto none = opener.open_settings(SettingsPage::ScreenRecording);
  ASSERT_FALSE(none);
  EXPECT_THAT(none, ErrorIs(ErrorKind::Internal));
}

// What the program the opener starts finds in its environment: the learner's own, as the
// application was started with it, without the settings the application made for its own web
// engine at its start, its debugging port or its test hooks.
TEST(XdgOpener, StartsProgramsInTheLearnersOwnEnvironment) {
  test_support::TempDir tmp;
  const fs::path program = tmp.path() / "fake-open";
  // Writes its environment to the file it is asked to open.
  std::ofstream(program) << "#!/bin/sh\nenv > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n";
  ::chmod(program.c_str(), 0755);
  // Passes the output path as the address, which the script receives as its first argument. Each
  // call needs a new name, or the wait would end at an earlier run's file.
  const auto child_environment = [&](XdgOpener& opener, const std::string& name) {
    const fs::path out = tmp.path() / name;
    EXPECT_TRUE(opener.open_url(out.string()));
    test_support::eventually([&] { return fs::exists(out); });
    std::ifstream in(out);
    std::set<std::string> entries;
    for (std::string line; std::getline(in, line);) entries.insert(line);
    return entries;
  };

  // As the learner started the program...
  test_support::ScopedEnv own("TESSARINE_LEARNER_OWN", "kept");
  test_support::ScopedEnv backend("QT_QUICK_BACKEND", "opengl");
  // Set before the snapshot is taken, yet expected to be absent in both cases: the port is removed
  // even from the learner's own environment.
  test_support::ScopedEnv port("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9222");
  test_support::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  // The snapshot has to be taken between the two groups of settings, as it tells the learner's
  // values from those the application adds.
  const Environment learner = current_environment();
  // ... and as the shell then set its web engine up for itself.
  test_support::ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", "--process-per-site");
  test_support::ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", "1");
  test_support::ScopedEnv script("TESSARINE_TEST_SCRIPT", "hook.js");
  test_support::ScopedEnv xcb("QT_QPA_PLATFORM", "xcb");

  struct Case {
    const char* what;
    std::optional<Environment> learner;
    std::vector<std::string> present, absent;
  };
  // QT_QUICK_BACKEND tells the cases apart: the snapshot brings back the learner's opengl, while
  // without a snapshot the variable is dropped.
  const std::vector<Case> cases = {
      {"the learner's environment known", learner,
       {"TESSARINE_LEARNER_OWN=kept", "QT_QUICK_BACKEND=opengl"},
       {"QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_REMOTE_DEBUGGING",
        "TESSARINE_TEST_SCRIPT", "QT_QPA_PLATFORM"}},
      {"only the current environment", std::nullopt,
       {"TESSARINE_LEARNER_OWN=kept"},
       {"QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_REMOTE_DEBUGGING",
        "TESSARINE_TEST_SCRIPT", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND"}},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XdgOpener opener(program.string(), c.learner);
    const auto entries = child_environment(opener, "env-" + std::to_string(++run));
    for (const auto& e : c.present) EXPECT_TRUE(entries.contains(e)) << e;
    for (const auto& name : c.absent) {
      EXPECT_FALSE(std::any_of(entries.begin(), entries.end(), [&](const std::string& e) {
        // The equals sign keeps a longer name with the same beginning from matching.
        return e.starts_with(name + "=");
      })) << name;
    }
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const std::string& e) { return e.starts_with("PATH="); }));
  }
}

// A test of the whole program names a file: every request lands there and nothing starts.
TEST(FileRecordingOpener, TheTestVariableRecordsEveryRequestAndStartsNothing) {
  test_support::TempDir tmp;
  const fs::path log = tmp.path() / "opened.jsonl";
  ::setenv(kTestOpenerVariable, log.c_str(), 1);
  // The variable is read here; the requests below are still recorded after it has been unset.
  auto opener = opener_from_environment();
  ::unsetenv(kTestOpenerVariable);
  ASSERT_TRUE(opener->reveal_file("/home/learner/Downloads/reflection.md"));
  ASSERT_TRUE(opener->open_url("https://example.org/a"));
  ASSERT_TRUE(opener->open_settings(SettingsPage::Sound));
  // No wait is needed, unlike with a started program: each request is in the file by the time its
  // call returns.
  std::ifstream in(log);
  std::stringstream lines;
  lines << in.rdbuf();
  EXPECT_EQ(lines.str(),
            "{\"kind\":\"reveal\",\"target\":\"/home/learner/Downloads/reflection.md\"}\n"
            "{\"kind\":\"url\",\"target\":\"https://example.org/a\"}\n"
            "{\"kind\":\"settings\",\"target\":\"sound\"}\n");
  // With the variable unset, the same function gives the opener that starts programs.
  EXPECT_NE(dynamic_cast<XdgOpener*>(opener_from_environment().get()), nullptr);
  // The folder does not exist, so the record cannot be written, and the request fails instead of
  // passing silently.
  FileRecordingOpener unwritable(tmp.path() / "no-such-folder" / "opened.jsonl");
  EXPECT_FALSE(unwritable.open_url("https://example.org/a"));
}

}  // namespace
}  // namespace tess::platform::opener
