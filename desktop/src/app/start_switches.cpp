#include "app/start_switches.hpp"

#include <cstdlib>

#include "telemetry/log.hpp"
#include "text/unicode.hpp"
#include "text/url.hpp"

namespace tess::app {

namespace {

constexpr std::string_view kTarget = "tessarine_lib";

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

void warn_weakening_switches(const EnvironmentLookup& environment, bool test_script_runs) {
  if (test_script_runs) {
    if (auto script = environment(kTestScriptVariable)) telemetry::warn(kTarget, kTestScriptWarning, {{"file", *script}});
  }
  if (auto address = environment(kRemoteDebuggingVariable)) {
    telemetry::warn(kTarget, kRemoteDebuggingWarning, {{"address", *address}});
  }
}

void log_backend(std::string_view base_url) {
  auto url = text::parse_absolute_url(text::trim(base_url));
  if (!url) {
    telemetry::warn(kTarget, "the backend address is not a URL; the backend cannot be reached", {{"error", url.error()}});
    return;
  }
  std::string origin = url->scheme + "://" + url->host;
  if (url->port) origin += ":" + std::to_string(*url->port);
  telemetry::info(kTarget, kBackendInUse, {{"origin", origin}});
  if (url->scheme == "http" && !text::is_loopback_host(url->host)) {
    telemetry::warn(kTarget, kPlainHttpBackendWarning, {{"origin", origin}});
  }
}

}  // namespace tess::app
