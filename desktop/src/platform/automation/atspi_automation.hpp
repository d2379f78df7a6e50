#pragma once
// The accessibility tree of an X11 desktop through AT-SPI2 (libatspi), in the shape the harvest
// walks: the application is found by the window's process id, its window by the ACTIVE state
// (else by title); roles map onto the control types the walk tells apart; the Text interface
// (with embedded objects expanded through Hypertext) serves the document text and the selection;
// editable fields and documents answer the Value queries (a document with its address, the
// "DocURL" or "URI" document attribute).
//
// libatspi is not thread-safe: every call takes one process-wide lock, and libatspi runs on a
// main context of its own, pumped here, so that it never competes with the GUI's main loop.
// Every D-Bus call has a time-out; an application that does not answer in time is given up for
// the rest of that automation object, and each object has an overall time budget, so a hung
// application cannot stall a reading tick.

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/automation/automation.hpp"
#include "platform/window_handle.hpp"

namespace tess::platform::automation {

class AtspiAutomationFactory final : public AutomationFactory {
 public:
  // `windows` tells the process and title of a window handle; it must outlive the factory.
  explicit AtspiAutomationFactory(std::shared_ptr<platform::WindowFacts> windows,
                                  std::chrono::milliseconds call_timeout = std::chrono::milliseconds(1000),
                                  std::chrono::milliseconds budget = std::chrono::milliseconds(5000));
  // Null when the accessibility bus cannot be reached.
  std::unique_ptr<platform::automation::Automation> create() override;
  bool available() override;

 private:
  std::shared_ptr<platform::WindowFacts> windows_;
  std::chrono::milliseconds budget_;
};

// What the automation objects of this process asked of the accessibility bus so far (for tests
// and benchmarks): object-attribute fetches and elements obtained.
struct AtspiCallCounts {
  std::uint64_t attribute_fetches = 0;
  std::uint64_t elements = 0;
};
AtspiCallCounts atspi_call_counts();

}  // namespace tess::platform::automation
