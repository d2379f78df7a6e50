#pragma once
// What weakens the application is said when it starts, on the terminal and in the log (the
// console copy of the log shows INFO and above): a WARN for each switch that is on, and an INFO
// naming the backend in use, with a WARN when it is reached over plain http off this machine.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tess::app {

inline constexpr std::string_view kTestScriptVariable = "TESSARINE_TEST_SCRIPT";
inline constexpr std::string_view kRemoteDebuggingVariable = "QTWEBENGINE_REMOTE_DEBUGGING";

inline constexpr std::string_view kTestScriptWarning =
    "a test script runs in every page, with the whole bridge (TESSARINE_TEST_SCRIPT is set): a build for tests";
inline constexpr std::string_view kRemoteDebuggingWarning =
    "remote debugging of the pages is on (QTWEBENGINE_REMOTE_DEBUGGING is set): any program on this machine that "
    "reaches the port controls every page";
inline constexpr std::string_view kBackendInUse = "backend in use";
inline constexpr std::string_view kPlainHttpBackendWarning =
    "the backend is reached over plain http off this machine: the session's tokens and the learner's content travel "
    "unencrypted";

// A variable of the environment, none when it is not set (or empty).
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The process's own environment.
std::optional<std::string> environment_variable(std::string_view name);

// The WARN of each switch of the shell that is on: the test script (only where this build runs
// one: `test_script_runs`) and the web engine's debugging port.
void warn_weakening_switches(const EnvironmentLookup& environment, bool test_script_runs);

// The INFO naming the backend (its origin: scheme, host and port, never what else the address
// holds), and the WARN when it speaks plain http to a host other than this machine's loopback.
void log_backend(std::string_view base_url);

}  // namespace tess::app
