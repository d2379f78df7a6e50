// What the program says at its start about the switches that weaken it and the backend in use.

#include "app/start_switches.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "telemetry/log.hpp"

namespace tess::app {
namespace {

using telemetry::Level;

// The WARN and INFO lines of one start, as "LEVEL message".
std::vector<std::string> said(const telemetry::ScopedCapture& log) {
  std::vector<std::string> out;
  for (const auto& r : log.records()) {
    if (r.level == Level::Warn || r.level == Level::Info) out.push_back((r.level == Level::Warn ? "WARN " : "INFO ") + r.message);
  }
  return out;
}

TEST(StartSwitches, EachSwitchThatWeakensTheProgramGivesAWarning) {
  const std::string script = "WARN " + std::string(kTestScriptWarning);
  const std::string port = "WARN " + std::string(kRemoteDebuggingWarning);
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    bool test_script_runs;  // a build for tests
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"nothing set", {}, true, {}},
      {"a test script in a build for tests", {{"TESSARINE_TEST_SCRIPT", "drive.js"}}, true, {script}},
      // The program a learner runs has no such switch: the variable does nothing there.
      {"a test script in the learner's program", {{"TESSARINE_TEST_SCRIPT", "drive.js"}}, false, {}},
      {"the debugging port", {{"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9222"}}, false, {port}},
      {"both", {{"TESSARINE_TEST_SCRIPT", "drive.js"}, {"QTWEBENGINE_REMOTE_DEBUGGING", "9222"}}, true, {script, port}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    telemetry::ScopedCapture log;
    warn_weakening_switches(
        [&](std::string_view name) -> std::optional<std::string> {
          auto it = c.environment.find(std::string(name));
          return it == c.environment.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        c.test_script_runs);
    EXPECT_EQ(said(log), c.lines);
  }
}

TEST(StartSwitches, TheBackendIsNamedAndPlainHttpOffThisMachineIsAWarning) {
  const std::string named = "INFO " + std::string(kBackendInUse);
  const std::string plain = "WARN " + std::string(kPlainHttpBackendWarning);
  struct Case {
    const char* url;
    const char* origin;
    bool warned;
  };
  const Case cases[] = {
      {"https://api.example.org", "https://api.example.org", false},
      {"https://learner:secret@api.example.org:8443/v1?key=k", "https://api.example.org:8443", false},
      {"http://127.0.0.1:8000", "http://127.0.0.1:8000", false},
      {"http://localhost:9/", "http://localhost:9", false},
      {"http://[::1]:9", "http://[::1]:9", false},
      {"http://api.example.org", "http://api.example.org", true},
      {"http://192.168.1.5:8000", "http://192.168.1.5:8000", true},
      {"http://127.0.0.1.example.org", "http://127.0.0.1.example.org", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    telemetry::ScopedCapture log;
    log_backend(c.url);
    const std::vector<std::string> expected = c.warned ? std::vector<std::string>{named, plain} : std::vector<std::string>{named};
    EXPECT_EQ(said(log), expected);
    const auto lines = log.find(kBackendInUse);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].fields["origin"], c.origin);  // never the address's secrets
  }
}

}  // namespace
}  // namespace tess::app
