// window_show and window_navigate: the overlays go, the main window comes forward, and the
// page is told which tab to show.

#include "commands/main_window.hpp"

#include <gtest/gtest.h>

#include "support/window_shell.hpp"

namespace tess {
namespace {

using Op = platform::windows::RecordingWindowManager::Op;
using test_support::WindowShell;

std::vector<std::string> navigations(const WindowShell& shell) {
  std::vector<std::string> out;
  for (const auto& e : shell.events.named("navigate")) out.push_back(e.payload);
  return out;
}

struct Overlays : WindowShell {
  Overlays() {
    windows.add_window("main", false);
    windows.add_window("tracker", true);
    windows.add_window("assess", true);
    windows.add_window("hud", true);
    windows.add_window("region-frame", true);
  }
};

TEST(MainWindow, ShowHidesTheCardAndPromptFirstAndLeavesTheOthers) {
  Overlays shell;
  EXPECT_EQ(shell.ok("window_show"), "null");
  EXPECT_EQ(shell.windows.requests(),
            (std::vector<std::string>{"hide:tracker", "hide:assess", "show:main", "focus:main"}));
  EXPECT_EQ(shell.windows.visible("hud"), true);
  EXPECT_EQ(shell.windows.visible("region-frame"), true);
  EXPECT_TRUE(shell.windows.window("main")->focused);
  EXPECT_TRUE(navigations(shell).empty());
}

TEST(MainWindow, NavigateSendsTheTabUncheckedAsAJsonString) {
  for (std::string tab : {"settings", "", "no-such-tab", "say \"hi\""}) {
    SCOPED_TRACE(tab);
    Overlays shell;
    EXPECT_EQ(shell.ok("window_navigate", json::Json{{"tab", tab}}.dump()), "null");
    EXPECT_EQ(shell.windows.requests(),
              (std::vector<std::string>{"hide:tracker", "hide:assess", "show:main", "focus:main"}));
    EXPECT_EQ(navigations(shell), std::vector<std::string>{json::Json(tab).dump()});
  }
  Overlays shell;
  shell.ok("window_navigate", R"({"tab": "settings"})");
  EXPECT_EQ(navigations(shell), std::vector<std::string>{"\"settings\""});
}

TEST(MainWindow, WithoutAMainWindowNothingHappens) {
  WindowShell shell;
  shell.windows.add_window("tracker", true);
  shell.windows.add_window("assess", true);
  EXPECT_EQ(shell.ok("window_show"), "null");
  EXPECT_EQ(shell.ok("window_navigate", R"({"tab": "home"})"), "null");
  EXPECT_TRUE(shell.windows.requests().empty());
  EXPECT_TRUE(navigations(shell).empty());
}

TEST(MainWindow, WithoutOverlaysTheMainWindowStillComesForward) {
  WindowShell shell;
  shell.windows.add_window("main", false);
  EXPECT_EQ(shell.ok("window_show"), "null");
  EXPECT_EQ(shell.windows.requests(), (std::vector<std::string>{"show:main", "focus:main"}));
}

TEST(MainWindow, FailuresOfShowAndFocusAnswerInternalWithoutAnEvent) {
  struct Case {
    Op op;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {Op::Show, {"hide:tracker", "hide:assess", "show:main"}},
      {Op::Focus, {"hide:tracker", "hide:assess", "show:main", "focus:main"}},
  };
  for (const auto& c : cases) {
    for (const char* command : {"window_show", "window_navigate"}) {
      SCOPED_TRACE(command);
      Overlays shell;
      shell.windows.fail(c.op, "the window system said no");
      auto r = shell.call(command, R"({"tab": "flashcards"})");
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.error, AppError::internal("the window system said no").serialize());
      EXPECT_EQ(shell.windows.requests(), c.requests);
      EXPECT_TRUE(navigations(shell).empty());
    }
  }
}

TEST(MainWindow, FailedOverlayHidesAndAFailedEmissionStillSucceed) {
  Overlays shell;
  shell.windows.fail(Op::Hide, "hide refused");
  shell.events.fail_with("no listeners");
  EXPECT_EQ(shell.ok("window_navigate", R"({"tab": "home"})"), "null");
  EXPECT_EQ(shell.windows.requests(),
            (std::vector<std::string>{"hide:tracker", "hide:assess", "show:main", "focus:main"}));
}

TEST(MainWindow, NavigateRefusesAMissingOrNonTextTab) {
  Overlays shell;
  for (const char* args : {"{}", R"({"tab": 3})", "null"}) {
    auto r = shell.call("window_navigate", args);
    EXPECT_FALSE(r.ok) << args;
  }
  EXPECT_TRUE(shell.windows.requests().empty());
}

}  // namespace
}  // namespace tess
