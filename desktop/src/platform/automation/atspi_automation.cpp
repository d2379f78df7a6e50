#include "platform/automation/atspi_automation.hpp"

#include "platform/automation/atspi_library.hpp"
#include "platform/automation/atspi_reader.hpp"

namespace tess::platform::automation {

using atspi::atspi_lock;

AtspiCallCounts atspi_call_counts() {
  return {atspi::g_attribute_fetches.load(std::memory_order_relaxed), atspi::g_elements.load(std::memory_order_relaxed),
          atspi::g_p2p_routed.load(std::memory_order_relaxed),
          atspi::g_p2p_left_on_default.load(std::memory_order_relaxed)};
}

AtspiAutomationFactory::AtspiAutomationFactory(std::shared_ptr<platform::WindowFacts> windows,
                                               std::chrono::milliseconds call_timeout,
                                               std::chrono::milliseconds budget)
    : windows_(std::move(windows)), budget_(budget) {
  std::lock_guard lock(atspi_lock());
  atspi::library(call_timeout);
}

bool AtspiAutomationFactory::available() {
  if (!windows_) return false;
  std::lock_guard lock(atspi_lock());
  auto& lib = atspi::library(std::chrono::milliseconds(1000));
  return lib.ready && atspi_get_a11y_bus() != nullptr;
}

std::unique_ptr<platform::automation::Automation> AtspiAutomationFactory::create() {
  if (!available()) return nullptr;
  std::lock_guard lock(atspi_lock());
  auto& lib = atspi::library(std::chrono::milliseconds(1000));
  atspi::pump(lib);
  return std::make_unique<atspi::AtspiAutomation>(*windows_, lib, budget_);
}

}  // namespace tess::platform::automation
